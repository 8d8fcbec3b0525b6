// Reserved host memory for mapped sources, and the SIGBUS guard that keeps a shrinking
// file from ending the process.
#include "kestrin/host_region.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

// The guarded regions: begin and end host addresses, 0 when the slot is free, and the
// region's record of the pages the handler patched. Read by the signal handler, so plain
// lock-free atomics and a fixed size.
constexpr int kGuardSlots = 64;
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<PatchRecord*> record{nullptr};
};
GuardSlot g_slots[kGuardSlots];
std::atomic<uintptr_t> g_page_bytes{0};
struct sigaction g_previous;
bool g_installed = false;

// Puts a page of 0xFF over the page at addr when addr lies in a guarded region, and
// records the page as patched.
bool PatchGuardedPage(uintptr_t addr) {
  uintptr_t page = g_page_bytes.load();
  for (GuardSlot& slot : g_slots) {
    uintptr_t begin = slot.begin.load();
    if (addr >= begin && addr < slot.end.load()) {
      void* at = reinterpret_cast<void*>(addr & ~(page - 1));
      void* p =
          mmap(at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (p == MAP_FAILED) return false;
      std::memset(p, 0xFF, page);
      if (PatchRecord* record = slot.record.load()) record->Mark((addr - begin) / page);
      return true;
    }
  }
  return false;
}

// Hands a signal to the action before ours; true when that handler took it (it left the
// signal's action other than SIG_DFL), false when it declined or there is none.
bool HandOn(int sig, siginfo_t* info, void* context) {
  if (!(g_previous.sa_flags & SA_SIGINFO)) {
    if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) return false;
    g_previous.sa_handler(sig);
  } else {
    g_previous.sa_sigaction(sig, info, context);
  }
  struct sigaction now;
  sigaction(sig, nullptr, &now);
  return now.sa_handler != SIG_DFL;
}

// The SIGBUS handler: a fault in a guarded region reads 0xFF from then on; anything else
// goes to the handler before ours, and when none takes it, ends the process once the
// handler the system ran returns.
void OnBusError(int sig, siginfo_t* info, void* context) {
  bool fault = info->si_code > 0;  // not sent by kill or raise: si_addr is an address
  if (fault && PatchGuardedPage(reinterpret_cast<uintptr_t>(info->si_addr))) return;
  if (HandOn(sig, info, context)) return;
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);  // held until the handler returns, as the signal is blocked meanwhile
}

// Installs the SIGBUS handler once.
void InstallGuard() {
  if (g_installed) return;
  g_page_bytes.store(PageBytes());
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous);
  g_installed = true;
}

// Takes a free guard slot for begin..end with its record; -1 when all are taken.
int Guard(uintptr_t begin, uintptr_t end, PatchRecord* record) {
  InstallGuard();
  for (int i = 0; i < kGuardSlots; ++i) {
    if (g_slots[i].end.load() == 0) {
      g_slots[i].record.store(record);
      g_slots[i].begin.store(begin);
      g_slots[i].end.store(end);
      return i;
    }
  }
  return -1;
}

// Frees a guard slot.
void Unguard(int slot) {
  g_slots[slot].end.store(0);
  g_slots[slot].begin.store(0);
  g_slots[slot].record.store(nullptr);
}

// size rounded up to whole pages.
uint64_t RoundUpToPages(uint64_t size) {
  uint64_t page = PageBytes();
  return (size + page - 1) / page * page;
}

// Reserves length bytes of address space at `at` (nullptr: anywhere) that cost no memory
// (they read 0 until something is put there).
void* ReserveAt(void* at, uint64_t length) {
  int fixed = at ? MAP_FIXED : 0;
  return mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
}

}  // namespace

bool MapShared(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  void* p = mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(offset));
  return p != MAP_FAILED;
}

uint64_t PageBytes() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

std::unique_ptr<HostRegion> HostRegion::Reserve(uint64_t size, uint64_t tail, std::string* why) {
  uint64_t length = RoundUpToPages(size) + RoundUpToPages(tail);
  void* p = ReserveAt(nullptr, length);
  if (p == MAP_FAILED) {
    *why = std::string("no room in the host's address space: ") + std::strerror(errno);
    return nullptr;
  }
  BYTE* base = static_cast<BYTE*>(p);
  auto record = std::make_unique<PatchRecord>(length / PageBytes());
  int slot = Guard(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + length,
                   record.get());
  if (slot < 0) {
    munmap(p, length);
    *why = "too many memory regions mapped at once";
    return nullptr;
  }
  return std::unique_ptr<HostRegion>(new HostRegion(base, length, slot, std::move(record)));
}

HostRegion::HostRegion(BYTE* base, uint64_t length, int guard_slot,
                       std::unique_ptr<PatchRecord> record)
    : base_(base), length_(length), guard_slot_(guard_slot), record_(std::move(record)) {}

// Gives the address space back and stops guarding it.
HostRegion::~HostRegion() {
  Unguard(guard_slot_);
  munmap(base_, length_);
}

PatchRecord::PatchRecord(uint64_t pages) : words_(new std::atomic<uint64_t>[(pages + 63) / 64]()) {}

void PatchRecord::Mark(uint64_t page) {
  words_[page / 64].fetch_or(uint64_t{1} << (page % 64));
  any_.store(true);
}

bool HostRegion::Vacate(uint64_t at, uint64_t length) {
  return length == 0 || ReserveAt(base_ + at, length) != MAP_FAILED;
}

bool HostRegion::HasPatchedPages() const { return record_->any_.load(); }

void HostRegion::RemapPatched(int fd, uint64_t file_bytes) {
  if (!record_->any_.exchange(false)) return;
  const uint64_t page = PageBytes();
  bool left = false;
  for (uint64_t w = 0; w * 64 * page < length_; ++w) {
    for (uint64_t bits = record_->words_[w].exchange(0); bits != 0; bits &= bits - 1) {
      const unsigned index = static_cast<unsigned>(__builtin_ctzll(bits));
      const uint64_t at = (w * 64 + index) * page;
      const bool covered = at + page <= file_bytes;
      if (covered && MapShared(base_ + at, page, fd, at)) continue;
      if (covered) FillUnpopulated(at, page);  // a refused fixed mapping may leave a gap
      record_->words_[w].fetch_or(uint64_t{1} << index);
      left = true;
    }
  }
  if (left) record_->any_.store(true);
}

bool HostRegion::FillUnpopulated(uint64_t at, uint64_t length) {
  if (length == 0) return true;
  void* p = mmap(base_ + at, length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  std::memset(p, 0xFF, length);
  return true;
}

}  // namespace kestrin

// The SIGBUS handler that keeps a shrinking file from ending the process, and the ranges
// it guards.
#include "kestrin/region_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "kestrin/pages.h"
#include "os2/boot/signal_chain.h"

namespace kestrin {
namespace {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the handler sets the bits");

// The guarded ranges: begin and end host addresses, 0 when the slot is free, how the
// range is patched, and its record of the patches. Read by the signal handler, so plain
// lock-free atomics and a fixed size.
constexpr int kGuardSlots = 64;
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<PatchKind> kind{PatchKind::kPage};
  std::atomic<PatchRecord*> record{nullptr};
};
GuardSlot g_slots[kGuardSlots];
struct sigaction g_previous;
bool g_installed = false;
// The shared block of 0xFF that patches of the second kind map, once made; -1 before.
int g_block_fd = -1;
std::atomic<bool> g_refuse_onward{false};

// Puts a private page of 0xFF at page.
bool PatchPage(uintptr_t page) {
  const uint64_t bytes = PageBytes();
  void* p = mmap(reinterpret_cast<void*>(page), bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  std::memset(p, 0xFF, bytes);
  return true;
}

// Maps the shared block of 0xFF from page on, to the range's end at the most.
bool PatchOnward(uintptr_t page, uintptr_t end) {
  if (g_refuse_onward.load()) return false;
  const uint64_t length = std::min<uint64_t>(kOnwardPatchBytes, end - page);
  void* p = mmap(reinterpret_cast<void*>(page), length, PROT_READ, MAP_SHARED | MAP_FIXED,
                 g_block_fd, 0);
  return p != MAP_FAILED;
}

// Puts private memory over the whole range begin..end, one mapping that takes the place
// of every mapping in it, and 0xFF where a patch from page on would have reached.
bool SpoilRange(uintptr_t begin, uintptr_t end, uintptr_t page) {
  void* p = mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  std::memset(reinterpret_cast<void*>(page), 0xFF,
              std::min<uint64_t>(kOnwardPatchBytes, end - page));
  return true;
}

// Patches the page at addr as its range says when addr lies in a guarded range, and
// records the patch.
bool PatchGuardedPage(uintptr_t addr) {
  for (GuardSlot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load();
    const uintptr_t end = slot.end.load();
    if (addr < begin || addr >= end) continue;
    const uintptr_t page = PageDown(addr);
    PatchRecord* record = slot.record.load();
    if (slot.kind.load() == PatchKind::kPage) {
      if (!PatchPage(page)) return false;
    } else if (!PatchOnward(page, end)) {
      if (!SpoilRange(begin, end, page)) return false;
      record->Spoil();
    }
    record->Mark((page - begin) / PageBytes());
    return true;
  }
  return false;
}

// The SIGBUS handler: a fault in a guarded range reads 0xFF from then on; anything else
// goes to the handler before ours, and when none takes it, ends the process once the
// handler the system ran returns.
void OnBusError(int sig, siginfo_t* info, void* context) {
  bool fault = info->si_code > 0;  // not sent by kill or raise: si_addr is an address
  if (fault && PatchGuardedPage(reinterpret_cast<uintptr_t>(info->si_addr))) return;
  if (os2::HandOn(g_previous, sig, info, context)) return;
  os2::Decline(sig);
}

// Installs the SIGBUS handler once.
void InstallGuard() {
  if (g_installed) return;
  PageBytes();  // asked once here, so that the handler may ask it
  os2::JoinChain(SIGBUS, OnBusError, &g_previous);
  g_installed = true;
}

// Makes the shared block of 0xFF once; false with the system's words in *why when it
// cannot.
bool MakeBlock(std::string* why) {
  if (g_block_fd >= 0) return true;
  int fd = memfd_create("quandrel-unpopulated", MFD_CLOEXEC);
  const std::vector<char> ones(kOnwardPatchBytes, '\xFF');
  if (fd < 0 || write(fd, ones.data(), ones.size()) != ssize_t(ones.size())) {
    *why = std::string("cannot make a block of unpopulated memory: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  g_block_fd = fd;
  return true;
}

}  // namespace

// The bits lie in pages of their own that the host gives out as they are first written,
// so that a record costs memory only for the pages it marks.
PatchRecord::PatchRecord(uint64_t pages) : words_count_((pages + 63) / 64), words_(nullptr) {
  if (words_count_ == 0) return;
  void* p = mmap(nullptr, words_count_ * sizeof(uint64_t), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  words_ = static_cast<uint64_t*>(p);
}

PatchRecord::~PatchRecord() {
  if (words_) munmap(words_, words_count_ * sizeof(uint64_t));
}

void PatchRecord::Mark(uint64_t page) {
  if (page / 64 < words_count_) {
    std::atomic_ref<uint64_t>(words_[page / 64]).fetch_or(uint64_t{1} << (page % 64));
  }
  uint64_t lowest = lowest_.load();
  while (page < lowest && !lowest_.compare_exchange_weak(lowest, page)) {
  }
  uint64_t highest = highest_.load();
  while (page > highest && !highest_.compare_exchange_weak(highest, page)) {
  }
  any_.store(true);
}

void PatchRecord::Clear(const std::function<bool(uint64_t page)>& clear) {
  if (!any_.exchange(false)) return;
  bool left = false;
  const uint64_t last = std::min(highest_.load() / 64 + 1, words_count_);
  for (uint64_t w = std::min(lowest_.load() / 64, last); w < last; ++w) {
    std::atomic_ref<uint64_t> word(words_[w]);
    for (uint64_t bits = word.exchange(0); bits != 0; bits &= bits - 1) {
      const unsigned index = static_cast<unsigned>(__builtin_ctzll(bits));
      if (clear(w * 64 + index)) continue;
      word.fetch_or(uint64_t{1} << index);
      left = true;
    }
  }
  if (left) any_.store(true);
}

int GuardRange(const void* begin, uint64_t length, PatchKind kind, PatchRecord* record,
               std::string* why) {
  InstallGuard();
  if (kind == PatchKind::kOnward && !MakeBlock(why)) return -1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(begin);
  for (int i = 0; i < kGuardSlots; ++i) {
    if (g_slots[i].end.load() == 0) {
      g_slots[i].record.store(record);
      g_slots[i].kind.store(kind);
      g_slots[i].begin.store(at);
      g_slots[i].end.store(at + length);
      return i;
    }
  }
  *why = "too many memory regions mapped at once";
  return -1;
}

void UnguardRange(int slot) {
  g_slots[slot].end.store(0);
  g_slots[slot].begin.store(0);
  g_slots[slot].record.store(nullptr);
}

void RefuseOnwardPatches(bool refuse) { g_refuse_onward.store(refuse); }

}  // namespace kestrin

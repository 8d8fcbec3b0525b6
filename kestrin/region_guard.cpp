// The SIGBUS handler that keeps a shrinking file from ending the process, and the ranges
// it guards.
#include "kestrin/region_guard.h"

#include <sys/mman.h>

#include <cstring>

#include "kestrin/pages.h"
#include "os2/boot/signal_chain.h"

namespace kestrin {
namespace {

// The guarded ranges: begin and end host addresses, 0 when the slot is free, and the
// range's record of the pages the handler patched. Read by the signal handler, so plain
// lock-free atomics and a fixed size.
constexpr int kGuardSlots = 64;
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<PatchRecord*> record{nullptr};
};
GuardSlot g_slots[kGuardSlots];
struct sigaction g_previous;
bool g_installed = false;

// Puts a page of 0xFF over the page at addr when addr lies in a guarded range, and
// records the page as patched.
bool PatchGuardedPage(uintptr_t addr) {
  for (GuardSlot& slot : g_slots) {
    uintptr_t begin = slot.begin.load();
    if (addr >= begin && addr < slot.end.load()) {
      const uint64_t page = PageBytes();
      void* at = reinterpret_cast<void*>(PageDown(addr));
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

}  // namespace

PatchRecord::PatchRecord(uint64_t pages)
    : words_count_((pages + 63) / 64), words_(new std::atomic<uint64_t>[words_count_]()) {}

void PatchRecord::Mark(uint64_t page) {
  words_[page / 64].fetch_or(uint64_t{1} << (page % 64));
  any_.store(true);
}

void PatchRecord::Clear(const std::function<bool(uint64_t page)>& clear) {
  if (!any_.exchange(false)) return;
  bool left = false;
  for (uint64_t w = 0; w < words_count_; ++w) {
    for (uint64_t bits = words_[w].exchange(0); bits != 0; bits &= bits - 1) {
      const unsigned index = static_cast<unsigned>(__builtin_ctzll(bits));
      if (clear(w * 64 + index)) continue;
      words_[w].fetch_or(uint64_t{1} << index);
      left = true;
    }
  }
  if (left) any_.store(true);
}

int GuardRange(const void* begin, uint64_t length, PatchRecord* record) {
  InstallGuard();
  const uintptr_t at = reinterpret_cast<uintptr_t>(begin);
  for (int i = 0; i < kGuardSlots; ++i) {
    if (g_slots[i].end.load() == 0) {
      g_slots[i].record.store(record);
      g_slots[i].begin.store(at);
      g_slots[i].end.store(at + length);
      return i;
    }
  }
  return -1;
}

void UnguardRange(int slot) {
  g_slots[slot].end.store(0);
  g_slots[slot].begin.store(0);
  g_slots[slot].record.store(nullptr);
}

}  // namespace kestrin

// The guard of the host regions (host_region.h) against a file that shrinks under them:
// reading a page of a mapped file past its end raises SIGBUS, and the guard's handler then
// puts a page of 0xFF over the faulting page, records the page as patched and lets the
// read go on. The region's owner maps the patched pages again once the file covers them.
//
// The handler is installed once for the process, when the first range is guarded, and
// takes part in the chain of fault handlers (os2/boot/signal_chain.h; the terminal
// screen's crash handler is another). It takes the faults inside guarded ranges; any other
// SIGBUS (a fault elsewhere, or one sent by kill or raise) it hands to the handler before
// it and, when that one declines, declines too. Whichever handler of the chain was
// installed first, a fault in a guarded range reads 0xFF and any other SIGBUS ends the
// process after every handler's say.
#ifndef QUANDREL_KESTRIN_REGION_GUARD_H
#define QUANDREL_KESTRIN_REGION_GUARD_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrin {

// The pages of a guarded range that the handler patched: one bit a page, set in the
// handler with lock-free atomics (safe in a signal handler), cleared by the range's owner.
class PatchRecord {
 public:
  // A record of pages pages, none patched.
  explicit PatchRecord(uint64_t pages);
  // Records page (its index in the range) as patched; safe in a signal handler.
  void Mark(uint64_t page);
  // Whether a page is recorded as patched.
  bool Any() const { return any_.load(); }
  // Calls clear(page) for each page recorded as patched, lowest first: the record of the
  // page goes when it returns true and stays when it returns false.
  void Clear(const std::function<bool(uint64_t page)>& clear);

 private:
  uint64_t words_count_;
  std::unique_ptr<std::atomic<uint64_t>[]> words_;
  std::atomic<bool> any_{false};
};

// Guards the length bytes of host memory from begin, recording the pages it patches in
// record (which must outlive the guard): the guard's slot, or -1 when every slot is taken.
int GuardRange(const void* begin, uint64_t length, PatchRecord* record);

// Stops guarding the range of a slot that GuardRange gave.
void UnguardRange(int slot);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REGION_GUARD_H

// The guard of the host regions (host_region.h) against a file that shrinks under them:
// reading a page of a mapped file past its end raises SIGBUS, and the guard's handler then
// puts 0xFF over the faulting page, records the patch and lets the read go on. The
// region's owner maps the patched pages again once the file covers them, or maps its
// file anew.
//
// A range is patched in one of two ways (PatchKind): page by page with private pages of
// 0xFF, each recorded, or from the faulting page onwards with one mapping of a shared
// block of 0xFF that costs no memory however often it is mapped, where only the lowest
// patched page is recorded. The second kind never ends the process: when the host cannot
// make that mapping (it is out of mappings), the guard puts private memory over the whole
// range instead, 0xFF where the patch would have reached, and records the range as
// spoiled until its owner maps it again.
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
#include <string>

namespace kestrin {

// How the guard patches a range (see above).
enum class PatchKind {
  kPage,    // the faulting page alone, with a private page of 0xFF; each page recorded
  kOnward,  // kOnwardPatchBytes from the faulting page (or to the range's end), shared
};

// How far a patch of the second kind reaches from the page it begins at: far enough that a
// 64 KB window read from before that page is 0xFF to its end.
constexpr uint64_t kOnwardPatchBytes = 0x20000;

// The patches the handler made in a guarded range: one bit a page where the record has
// them, the lowest and highest patched pages, and whether the range was spoiled. Set in
// the handler with lock-free atomics (safe in a signal handler), cleared by the range's
// owner. The bits cost memory only where pages were patched: a record of a terabyte's
// pages with none patched costs none.
class PatchRecord {
 public:
  // A record with a bit for each of pages pages (0: none), nothing patched.
  explicit PatchRecord(uint64_t pages);
  ~PatchRecord();
  PatchRecord(const PatchRecord&) = delete;
  PatchRecord& operator=(const PatchRecord&) = delete;
  // Records page (its index in the range) as patched; safe in a signal handler.
  void Mark(uint64_t page);
  // Records the range as spoiled: it no longer shows its file; safe in a signal handler.
  void Spoil() { spoiled_.store(true); }
  // Whether a page is recorded as patched.
  bool Any() const { return any_.load(); }
  // The lowest page patched so far, UINT64_MAX when none was.
  uint64_t LowestPage() const { return lowest_.load(); }
  bool Spoiled() const { return spoiled_.load(); }
  // Calls clear(page) for each page recorded with a bit as patched, lowest first: the
  // record of the page goes when it returns true and stays when it returns false. Reads
  // the bits from the lowest patched page to the highest only.
  void Clear(const std::function<bool(uint64_t page)>& clear);

 private:
  uint64_t words_count_;
  uint64_t* words_;  // words_count_ words of host memory that reads 0 until written
  std::atomic<bool> any_{false};
  std::atomic<uint64_t> lowest_{UINT64_MAX};
  std::atomic<uint64_t> highest_{0};
  std::atomic<bool> spoiled_{false};
};

// Guards the length bytes of host memory from begin, patching them as kind says and
// recording the patches in record (which must outlive the guard): the guard's slot, or -1
// with one line in *why when every slot is taken or the block of 0xFF cannot be made.
int GuardRange(const void* begin, uint64_t length, PatchKind kind, PatchRecord* record,
               std::string* why);

// Stops guarding the range of a slot that GuardRange gave.
void UnguardRange(int slot);

// Makes the shared patches fail from now on as on a host out of mappings, so that tests
// see what takes their place; false lets them be made again.
void RefuseOnwardPatches(bool refuse);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REGION_GUARD_H

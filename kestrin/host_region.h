// Host memory for a source mapped from a file or a device: a reservation of address space
// into which parts of the file are mapped read-only and shared, the rest reading 0xFF.
//
// A region is guarded against the file shrinking under it: reading a page of a mapped
// file past its end raises SIGBUS, and the driver's handler then puts a page of 0xFF over
// the faulting page, records the page as patched and lets the read go on. Its owner maps
// the patched pages again once the file covers them (RemapPatched).
//
// The handler is installed once for the process and takes part in a chain of handlers
// (the terminal screen's crash handler is another): it keeps the action installed before
// it and calls that handler for any SIGBUS it does not take (a fault outside every region,
// or a SIGBUS sent by kill or raise). It takes a fault by returning with the action left
// as it is. It declines by setting the action to SIG_DFL and raising SIGBUS again before
// it returns; the signal is blocked while it is handled, so the process ends of it once
// the handler the system ran has returned. A handler that calls this one learns that it
// declined from the action being SIG_DFL afterwards, and this one learns the same of the
// handler before it. Whichever handler of the chain was installed first, a fault in a
// region reads 0xFF and any other SIGBUS ends the process after every handler's say.
#ifndef QUANDREL_KESTRIN_HOST_REGION_H
#define QUANDREL_KESTRIN_HOST_REGION_H

#include <os2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrin {

// Maps length bytes of fd from offset over the host memory at `at` (both page-aligned),
// read-only and shared, so that changes to the file show there. False when the host
// refuses; what was at `at` may then be gone, so the caller fills it again.
using MapFn = bool (*)(BYTE* at, uint64_t length, int fd, uint64_t offset);
bool MapShared(BYTE* at, uint64_t length, int fd, uint64_t offset);

// The host's page size.
uint64_t PageBytes();

// The pages of a region that the SIGBUS handler patched: one bit a page, set in the
// handler with lock-free atomics (safe in a signal handler), taken by the region.
class PatchRecord {
 public:
  // A record of pages pages, none patched.
  explicit PatchRecord(uint64_t pages);
  // Records page (its index in the region) as patched; safe in a signal handler.
  void Mark(uint64_t page);

 private:
  friend class HostRegion;
  std::unique_ptr<std::atomic<uint64_t>[]> words_;
  std::atomic<bool> any_{false};
};

class HostRegion {
 public:
  // Reserves size bytes rounded up to pages, plus tail bytes; nullptr with one line in
  // *why when the host has no room. The contents are undefined until filled or mapped.
  static std::unique_ptr<HostRegion> Reserve(uint64_t size, uint64_t tail, std::string* why);
  ~HostRegion();
  HostRegion(const HostRegion&) = delete;
  HostRegion& operator=(const HostRegion&) = delete;

  // The first byte of the region and its length in bytes.
  BYTE* base() const { return base_; }
  uint64_t length() const { return length_; }
  // Makes the page-aligned range at..at+length read 0xFF (writable host memory).
  bool FillUnpopulated(uint64_t at, uint64_t length);
  // Gives the page-aligned range at..at+length back to the reservation: it holds nothing
  // (nothing may read it) and costs no memory.
  bool Vacate(uint64_t at, uint64_t length);
  // Whether the guard has patched a page that has not been mapped anew since.
  bool HasPatchedPages() const;
  // Maps each page the guard patched anew from fd, read-only and shared at the page's own
  // offset in the region, where the page lies wholly below file_bytes; the others stay
  // patched, reading 0xFF.
  void RemapPatched(int fd, uint64_t file_bytes);

 private:
  HostRegion(BYTE* base, uint64_t length, int guard_slot, std::unique_ptr<PatchRecord> record);
  BYTE* base_;
  uint64_t length_;
  int guard_slot_;
  std::unique_ptr<PatchRecord> record_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_HOST_REGION_H

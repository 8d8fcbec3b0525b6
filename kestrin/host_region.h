// Host memory for a source mapped from a file or a device: a reservation of address space
// into which parts of the file are mapped read-only and shared, the rest reading 0xFF.
//
// A region is guarded against the file shrinking under it (region_guard.h): a page that a
// truncation takes away reads 0xFF and is recorded as patched, and its owner maps the
// patched pages again once the file covers them (RemapPatched), or maps its file anew.
#ifndef QUANDREL_KESTRIN_HOST_REGION_H
#define QUANDREL_KESTRIN_HOST_REGION_H

#include <os2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kestrin/region_guard.h"

namespace kestrin {

// Maps length bytes of fd from offset over the host memory at `at` (both page-aligned),
// read-only and shared, so that changes to the file show there. False when the host
// refuses; what was at `at` may then be gone, so the caller fills it again.
using MapFn = bool (*)(BYTE* at, uint64_t length, int fd, uint64_t offset);
bool MapShared(BYTE* at, uint64_t length, int fd, uint64_t offset);

// The alignment of a region's first byte: the host's large page (2 MB on x86-64), so
// that a file's pages, mapped at their own offsets, can be mapped a large page at a time
// where the host's cache holds them in large pages, and a search of a file costs few
// faults and few TLB misses.
constexpr uint64_t kRegionAlignBytes = uint64_t{2} << 20;

class HostRegion {
 public:
  // Reserves size bytes rounded up to pages, plus tail bytes, guarded as kind says, from
  // a multiple of kRegionAlignBytes; nullptr with one line in *why when the host has no
  // room. The contents are undefined until filled or mapped.
  static std::unique_ptr<HostRegion> Reserve(uint64_t size, uint64_t tail, std::string* why,
                                             PatchKind kind = PatchKind::kPage);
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
  // The offset of the lowest page the guard patched, UINT64_MAX when it patched none.
  uint64_t LowestPatched() const;
  // Whether the guard had to put private memory over the whole region (region_guard.h).
  bool Spoiled() const;
  // Gives back the host memory of the page-aligned range at..at+length, which must be
  // mapped shared (from a file, or the guard's shared patches): the pages read the same
  // when next read, and cost the process nothing until then. Never for private memory,
  // which it would clear.
  void Release(uint64_t at, uint64_t length);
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

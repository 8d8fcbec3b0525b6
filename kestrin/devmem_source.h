// The host's own physical memory through /dev/mem, as a source.
//
// The space reaches to the end of the highest "System RAM" range that /proc/iomem shows,
// above 4 GB too (16 MB when it shows none: without CAP_SYS_ADMIN every address there
// reads 0, or when it cannot be read; at most 2^52). Mapped read-only and shared, once:
// of the first MB what /proc/iomem shows as System RAM, Reserved or ROM (the interrupt
// vectors, the BIOS data, the ROMs), or all of it when /proc/iomem shows no address (it
// cannot be read, or hides the addresses), and above it only the System RAM ranges;
// everything else is a hole that reads 0xFF and is never mapped nor read, so that a
// search never touches device registers. Each range is mapped in one piece where the
// kernel allows it, else in 64 KB blocks, and, where it allows some blocks of a range and
// refuses others, the refused blocks page by page. What the kernel refuses to map is a
// hole too: kernels built with STRICT_DEVMEM refuse all RAM above the first MB. The
// descriptor-table requests fail: the host's tables are not found this way.
#ifndef QUANDREL_KESTRIN_DEVMEM_SOURCE_H
#define QUANDREL_KESTRIN_DEVMEM_SOURCE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/address_space.h"
#include "kestrin/host_region.h"
#include "kestrin/memory_source.h"

namespace kestrin {

// The device the devmem setting reads, and where the kernel lists the host's memory.
constexpr const char* kDevMemPath = "/dev/mem";
constexpr const char* kIomemPath = "/proc/iomem";

// A range of physical addresses: begin..end, end excluded.
struct RamRange {
  uint64_t begin = 0;
  uint64_t end = 0;

  bool operator==(const RamRange&) const = default;
};

// What the source reads of the host's memory, as /proc/iomem shows it.
struct HostMemory {
  // The "System RAM" ranges below 2^52, at any nesting, in the text's order.
  std::vector<RamRange> ram;
  // What is read of the first MB: ranges below 1 MB, sorted, apart and not touching.
  std::vector<RamRange> first_mb;

  bool operator==(const HostMemory&) const = default;
};

// What the text of /proc/iomem shows. Its RAM: the "System RAM" ranges clipped below 2^52
// (kSpaceEnd).
// Its first MB: the bytes below 1 MB that a System RAM line holds (what the kernel lists
// inside RAM is RAM too), and those whose deepest lines are all named Reserved, Video ROM,
// System ROM or Adapter ROM (a device listed inside Reserved is not read; where lines of
// one depth overlap, one of another name wins); the whole first MB when the text has no
// line with an address, as a reader without CAP_SYS_ADMIN sees it (every address 0).
// Names are matched whole; lines that do not parse are left out, and so are lines whose
// addresses are both 0 or whose end lies below their begin.
HostMemory HostMemoryOf(std::string_view iomem);

// What the iomem file at path (kIomemPath) shows, read without waiting; what an empty text
// shows when it cannot be read or is not a regular file.
HostMemory ReadHostMemory(const char* path);

class DevMemSource final : public PieceSource {
 public:
  // The first MB, of which memory.first_mb is read.
  static constexpr uint64_t kLowBytes = 0x100000;

  // Opens path (kDevMemPath) without waiting and maps it as Adopt does; nullptr with one
  // line in *why when it cannot be opened or is not a character device.
  static std::unique_ptr<DevMemSource> Open(const char* path, const HostMemory& memory,
                                            std::string* why, MapFn map = MapShared);
  // Maps, of the device open at fd, with map (a test's stand-in for the device: any
  // descriptor that map reads), the pages of memory.first_mb, of which only the bytes of
  // memory.first_mb are shown, and the whole pages of the memory.ram ranges above 1 MB;
  // nullptr with one line in *why, which names the device path, when the host has no room
  // for them. The source takes fd, and closes it on failure.
  static std::unique_ptr<DevMemSource> Adopt(int fd, const std::string& path,
                                             const HostMemory& memory, std::string* why,
                                             MapFn map = MapShared);
  ~DevMemSource() override;

  // The mapping shows the host's memory as it is; there is nothing to follow.
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  // The end of the highest ram range, rounded (address_space.h).
  uint64_t LastAddress() const override;

  // The number of pages the kernel refused to map.
  uint64_t refused_pages() const { return refused_pages_; }

 protected:
  // What is mapped, physical address = device offset = region offset.
  const PieceMap& Pieces() const override { return held_; }
  const BYTE* FileBase() const override { return region_->base(); }

 private:
  DevMemSource(int fd, uint64_t ram_end, std::unique_ptr<HostRegion> region);
  void MapRange(uint64_t begin, uint64_t end, MapFn map);
  bool TryMap(uint64_t begin, uint64_t end, MapFn map);

  int fd_;
  uint64_t ram_end_;  // one past the highest ram address, 0 without ram
  std::unique_ptr<HostRegion> region_;
  std::vector<SpacePiece> mapped_;  // what is mapped, physical address = region offset
  PieceMap held_;                   // the same, resolved
  uint64_t refused_pages_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_DEVMEM_SOURCE_H

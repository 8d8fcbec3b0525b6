// The host's own physical memory through /dev/mem, as a source.
//
// The first 16 MB of the host's physical address space (the 24-bit space the viewer
// shows) are mapped read-only and shared, once, in 64 KB blocks and, where the kernel
// refuses a block, page by page; every page the kernel refuses to map reads 0xFF, and so
// does everything above 16 MB. Kernels built with STRICT_DEVMEM refuse ordinary RAM above
// the first megabyte. The descriptor-table requests fail: the host's tables are not
// found this way.
#ifndef QUANDREL_KESTRIN_DEVMEM_SOURCE_H
#define QUANDREL_KESTRIN_DEVMEM_SOURCE_H

#include <memory>
#include <string>

#include "kestrin/host_region.h"
#include "kestrin/memory_source.h"

namespace kestrin {

// The device the devmem setting reads.
constexpr const char* kDevMemPath = "/dev/mem";

class DevMemSource final : public MemorySource {
 public:
  // The physical address space in view.
  static constexpr uint64_t kWindowBytes = 0x1000000;

  // Opens path (kDevMemPath, or another character device in tests) without waiting and
  // maps the window with map; nullptr with one line in *why when it cannot be opened or
  // is not a character device.
  static std::unique_ptr<DevMemSource> Open(const char* path, std::string* why,
                                            MapFn map = MapShared);
  ~DevMemSource() override;

  HostView View() const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  USHORT FindTable(DescriptorTable table, ULONG* address) override;

  // The number of pages the kernel refused to map.
  uint64_t refused_pages() const { return refused_pages_; }

 private:
  DevMemSource(int fd, std::unique_ptr<HostRegion> region);
  bool MapOrFill(uint64_t at, uint64_t length, MapFn map);

  int fd_;
  std::unique_ptr<HostRegion> region_;
  uint64_t refused_pages_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_DEVMEM_SOURCE_H

// The reader of QEMU's "info mtree -f": the flat view of the guest's physical address
// space, the one that lists the address space "memory" (QEMU 7.2 prints others first on
// some machines, such as q35's "cpu-smm-0").
//
// QEMU prints a flat view as
//   FlatView #2
//    AS "memory", root: system
//    AS "cpu-memory-0", root: system
//    Root memory region: system
//     0000000000000000-000000000009ffff (prio 0, ram): ram0
//     00000000000e0000-00000000000fffff (prio 0, rom): pc.bios @0000000000020000
//     00000000fec00000-00000000fec00fff (prio 0, i/o): ioapic
//     0000000100000000-000000017fffffff (prio 0, ram): ram0 @00000000c0000000 KVM
// and ends it with an empty line (lines may end in "\r\n"). A range line gives the first
// and the last address, the region's priority and type ("nv-" before it for non-volatile
// memory), the region's name (which may hold blanks), the offset in the region of the
// range's first byte when it is not 0, and the accelerator that maps the range (" KVM")
// where QEMU runs under one.
#ifndef QUANDREL_KESTRIN_QEMU_MEMORY_MAP_H
#define QUANDREL_KESTRIN_QEMU_MEMORY_MAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {

// What a range is, from QEMU's type: RAM ("ram"), ROM ("rom", and "romd": a ROM device
// while it reads as memory), or anything else ("i/o", "ramd": a device's own memory such
// as an assigned card's BAR, or a type this reader does not know), which is a device.
enum class MapKind { kRam, kRom, kDevice };

// One range of the flat view.
struct MapRange {
  uint64_t begin = 0;
  uint64_t last = 0;  // the range's last address, as QEMU prints it
  MapKind kind = MapKind::kDevice;
  std::string region;   // the name of the memory region behind the range
  uint64_t offset = 0;  // of the byte at begin in the region ("@..."; 0 when none is printed)

  bool operator==(const MapRange&) const = default;
};

// Reads the ranges of the flat view that lists AS "memory" from the text of "info mtree
// -f", in QEMU's order (ascending). False with the reason in *why when the text has no
// such view, the view has no range, a line of it is not a range line as QEMU prints one
// (addresses and offsets of 1 to 16 hex digits, a last address below the first, no
// region name), or its ranges are not ascending and apart.
bool ParseMemoryMap(const std::string& text, std::vector<MapRange>* ranges, std::string* why);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QEMU_MEMORY_MAP_H

// What the QEMU source reads where in its guest's physical address space, decided from the
// flat view of QEMU's memory map (qemu_memory_map.h), or without one.
//
// A range is read one of three ways:
//   from the RAM file   its region is the machine's memory backend (the region is named
//                       after the backend object, "ram0") and it is RAM or ROM (the
//                       firmware's copy of the BIOS, made read-only): the byte at an
//                       address is at the range's offset plus its distance from the
//                       range's first byte in the file;
//   fetched             other RAM or ROM (pc.bios, pc.rom, option ROMs, a card's video
//                       RAM), and the VGA window 0xA0000-0xBFFFF whatever QEMU calls it
//                       (its text and graphics memory, which QEMU keeps as a device):
//                       copied from QEMU (pmemsave) for the part a mapping needs;
//   never               every other range (MMIO such as the I/O APIC, the HPET, a card's
//                       registers; a device's own memory) and the gaps between ranges:
//                       they read 0xFF and are never asked of QEMU, as reading a device's
//                       registers can change the device.
#ifndef QUANDREL_KESTRIN_GUEST_LAYOUT_H
#define QUANDREL_KESTRIN_GUEST_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/qemu_memory_map.h"

namespace kestrin {

// The device window: the VGA window, the legacy window of a VGA card's memory (the colour
// text screen at 0xB8000 among it).
constexpr uint64_t kDeviceWindowBegin = 0xA0000;
constexpr uint64_t kDeviceWindowEnd = 0xC0000;

// How the source reads a range (see above).
enum class RangeUse { kRamFile, kFetched, kNever };

// The use of a range of the flat view whose memory backend's region is named backend.
RangeUse UseOf(const MapRange& range, const std::string& backend);

// A stretch of the space that the source reads: from the RAM file or fetched.
struct GuestPiece {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past its last address
  RangeUse use = RangeUse::kNever;
  uint64_t file_offset = 0;  // in the RAM file of the byte at begin (kRamFile)
  std::string region;        // the region's name

  bool operator==(const GuestPiece&) const = default;
};

// The stretches that are read, ascending and apart (the rest is never read), and where the
// RAM ends.
struct GuestLayout {
  std::vector<GuestPiece> pieces;
  uint64_t ram_end = 0;  // one past the last address of the highest range in the RAM file

  bool operator==(const GuestLayout&) const = default;
};

// The layout of a flat view: every range that is read, those of the RAM file that follow
// on in both addresses and offsets (ram0 below 0xA0000, as RAM and as ROM) joined into one.
// The RAM file's bytes at offsets 0xA0000-0xBFFFF are fetched instead (the source keeps
// its copy of the device window in their place), so where the map shows them (a guest
// without a VGA card, whose RAM fills the device window) they are a fetched piece.
GuestLayout LayOut(const std::vector<MapRange>& ranges, const std::string& backend);

// The layout where no map can be read, as the source was before it read maps: the RAM
// file's first file_bytes at offset = address up to 2 GB (below the first gap of QEMU's
// pc and q35 machines), but for the VGA window, which is fetched.
GuestLayout LayOutWithoutMap(uint64_t file_bytes);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_GUEST_LAYOUT_H

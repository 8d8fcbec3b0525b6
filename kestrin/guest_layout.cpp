// The QEMU source's layout of its guest's space, from a flat view or without one.
#include "kestrin/guest_layout.h"

#include <algorithm>
#include <limits>

namespace kestrin {
namespace {

// Where the RAM file stops being the guest's space at offset = address, without a map.
constexpr uint64_t kUnmappedRamLimit = uint64_t{1} << 31;

// One past a range's last address (the top of the 64-bit space for a range that ends
// there).
uint64_t EndOf(const MapRange& range) {
  return range.last == std::numeric_limits<uint64_t>::max() ? range.last : range.last + 1;
}

// True when piece b goes on where piece a ends, in addresses and in the RAM file.
bool FollowsOn(const GuestPiece& a, const GuestPiece& b) {
  return a.use == RangeUse::kRamFile && b.use == RangeUse::kRamFile && a.end == b.begin &&
         a.file_offset + (a.end - a.begin) == b.file_offset;
}

// Adds a piece to the layout, joined to the last one where it follows on.
void Add(GuestLayout* layout, GuestPiece piece) {
  if (piece.use == RangeUse::kRamFile) layout->ram_end = std::max(layout->ram_end, piece.end);
  if (!layout->pieces.empty() && FollowsOn(layout->pieces.back(), piece)) {
    layout->pieces.back().end = piece.end;
    return;
  }
  layout->pieces.push_back(std::move(piece));
}

// Adds a piece of the RAM file, but for the part whose file offsets lie in the device
// window, which is fetched.
void AddRam(GuestLayout* layout, const GuestPiece& piece) {
  const uint64_t offset_end = piece.file_offset + (piece.end - piece.begin);
  const uint64_t low = std::max(piece.file_offset, kDeviceWindowBegin);
  const uint64_t high = std::min(offset_end, kDeviceWindowEnd);
  if (low >= high) {
    Add(layout, piece);
    return;
  }
  const uint64_t fetched_begin = piece.begin + (low - piece.file_offset);
  const uint64_t fetched_end = piece.begin + (high - piece.file_offset);
  if (fetched_begin > piece.begin) {
    Add(layout, {piece.begin, fetched_begin, RangeUse::kRamFile, piece.file_offset, piece.region});
  }
  Add(layout, {fetched_begin, fetched_end, RangeUse::kFetched, low, piece.region});
  if (fetched_end < piece.end) {
    Add(layout, {fetched_end, piece.end, RangeUse::kRamFile, high, piece.region});
  }
  layout->ram_end = std::max(layout->ram_end, piece.end);
}

}  // namespace

RangeUse UseOf(const MapRange& range, const std::string& backend) {
  const bool memory = range.kind == MapKind::kRam || range.kind == MapKind::kRom;
  if (memory && range.region == backend) return RangeUse::kRamFile;
  if (memory) return RangeUse::kFetched;
  if (range.begin >= kDeviceWindowBegin && range.last < kDeviceWindowEnd) return RangeUse::kFetched;
  return RangeUse::kNever;
}

GuestLayout LayOut(const std::vector<MapRange>& ranges, const std::string& backend) {
  GuestLayout layout;
  for (const MapRange& range : ranges) {
    const RangeUse use = UseOf(range, backend);
    const GuestPiece piece = {range.begin, EndOf(range), use, range.offset, range.region};
    if (use == RangeUse::kRamFile) AddRam(&layout, piece);
    if (use == RangeUse::kFetched) Add(&layout, piece);
  }
  return layout;
}

GuestLayout LayOutWithoutMap(uint64_t file_bytes) {
  const uint64_t limit = std::min(file_bytes, kUnmappedRamLimit);
  GuestLayout layout;
  if (limit > 0) Add(&layout, {0, std::min(limit, kDeviceWindowBegin), RangeUse::kRamFile, 0, ""});
  Add(&layout, {kDeviceWindowBegin, kDeviceWindowEnd, RangeUse::kFetched, 0, ""});
  if (limit > kDeviceWindowEnd) {
    Add(&layout, {kDeviceWindowEnd, limit, RangeUse::kRamFile, kDeviceWindowEnd, ""});
  }
  layout.ram_end = limit;
  return layout;
}

}  // namespace kestrin

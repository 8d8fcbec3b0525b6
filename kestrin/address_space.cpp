// The physical address space of a source: its last address, and pieces resolved into
// extents.
#include "kestrin/address_space.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace kestrin {
namespace {

constexpr uint64_t kMb = uint64_t{1} << 20;
constexpr uint64_t kSmallestSpace = 16 * kMb;

// The addresses already supplied, as disjoint runs start -> end. Claiming a run hands out
// the parts of it that no earlier claim took and merges it with its neighbours, so every
// run is visited once before it is merged away.
class Claims {
 public:
  // Claims begin..end and calls take(from, to) for each part not claimed before, in
  // address order.
  template <typename Take>
  void Claim(uint64_t begin, uint64_t end, Take take) {
    if (begin >= end) return;
    auto it = runs_.upper_bound(begin);
    if (it != runs_.begin() && std::prev(it)->second >= begin) --it;
    uint64_t cursor = begin, merged_begin = begin, merged_end = end;
    while (it != runs_.end() && it->first <= end) {
      if (it->first > cursor) take(cursor, it->first);
      cursor = std::max(cursor, it->second);
      merged_begin = std::min(merged_begin, it->first);
      merged_end = std::max(merged_end, it->second);
      it = runs_.erase(it);
    }
    if (cursor < end) take(cursor, end);
    runs_[merged_begin] = merged_end;
  }

 private:
  std::map<uint64_t, uint64_t> runs_;
};

// a + b, or the top of the 64-bit space when that overflows.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

uint64_t LastAddress(uint64_t size_bytes) {
  uint64_t size = std::min(size_bytes, kFourGb);
  uint64_t rounded = (size + kMb - 1) / kMb * kMb;
  return std::clamp(rounded, kSmallestSpace, kFourGb) - 1;
}

PieceMap::PieceMap(const std::vector<SpacePiece>& pieces, uint64_t limit) {
  Claims claims;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const SpacePiece& piece = pieces[i];
    uint64_t memory_end = std::min(SaturatingAdd(piece.address, piece.memory_bytes), limit);
    uint64_t file_end = std::min(
        SaturatingAdd(piece.address, std::min(piece.file_bytes, piece.memory_bytes)), limit);
    end_ = std::max(end_, memory_end);
    if (piece.address >= limit) continue;
    claims.Claim(piece.address, file_end, [&](uint64_t from, uint64_t to) {
      extents_.push_back(
          {from, to - from, Extent::Kind::kFile, piece.file_offset + (from - piece.address), i});
    });
    claims.Claim(file_end, memory_end, [&](uint64_t from, uint64_t to) {
      extents_.push_back({from, to - from, Extent::Kind::kZeros, 0, i});
    });
  }
  std::sort(extents_.begin(), extents_.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
}

const Extent* PieceMap::At(uint64_t address) const {
  auto after = std::upper_bound(extents_.begin(), extents_.end(), address,
                                [](uint64_t a, const Extent& e) { return a < e.start; });
  if (after == extents_.begin()) return nullptr;
  const Extent& candidate = *std::prev(after);
  return address < candidate.end() ? &candidate : nullptr;
}

bool PieceMap::NextHeld(uint64_t address, uint64_t* held) const {
  auto it = std::upper_bound(extents_.begin(), extents_.end(), address,
                             [](uint64_t a, const Extent& e) { return a < e.end(); });
  if (it == extents_.end()) return false;
  *held = std::max(address, it->start);
  return true;
}

}  // namespace kestrin

// The physical address space of a source: its last address, and pieces resolved into
// extents.
#include "kestrin/address_space.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <queue>

namespace kestrin {
namespace {

constexpr uint64_t kMb = uint64_t{1} << 20;
constexpr uint64_t kSmallestSpace = 16 * kMb;

// a + b, or the top of the 64-bit space when that overflows.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

uint64_t LastAddress(uint64_t size_bytes) {
  uint64_t size = std::min(size_bytes, kSpaceEnd);
  uint64_t rounded = (size + kMb - 1) / kMb * kMb;
  return std::clamp(rounded, kSmallestSpace, kSpaceEnd) - 1;
}

// Sweeps the space from low addresses to high: at each address the piece that supplies it
// is the earliest of the pieces that hold it, so the supplier changes only where a piece
// begins or where the one supplying ends. The pieces are visited in address order and
// the ones that hold the sweep's address wait in a heap with the earliest on top (a piece
// that has ended leaves the heap when it comes to the top).
PieceMap::PieceMap(const std::vector<SpacePiece>& pieces, uint64_t limit) {
  auto memory_end = [&](size_t i) {
    return std::min(SaturatingAdd(pieces[i].address, pieces[i].memory_bytes), limit);
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < pieces.size(); ++i) {
    end_ = std::max(end_, memory_end(i));
    if (pieces[i].address < memory_end(i)) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pieces[a].address != pieces[b].address ? pieces[a].address < pieces[b].address : a < b;
  });
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> holding;
  uint64_t at = 0;
  size_t next = 0;  // the first piece in order that the sweep has not reached
  while (true) {
    while (!holding.empty() && memory_end(holding.top()) <= at) holding.pop();
    if (holding.empty()) {
      if (next == order.size()) break;
      at = pieces[order[next]].address;
    }
    while (next < order.size() && pieces[order[next]].address <= at) holding.push(order[next++]);
    const size_t supplier = holding.top();
    const uint64_t begins = next < order.size() ? pieces[order[next]].address : UINT64_MAX;
    const uint64_t until = std::min(memory_end(supplier), begins);
    Supply(pieces[supplier], supplier, at, until, limit);
    at = until;
  }
  extents_.shrink_to_fit();
}

// Adds the run from..to that piece (the index-th) supplies: its file bytes, then its zeros,
// each joined to the extent before it when that one is the same piece's of the same kind.
void PieceMap::Supply(const SpacePiece& piece, size_t index, uint64_t from, uint64_t to,
                      uint64_t limit) {
  const uint64_t file_end = std::min(
      SaturatingAdd(piece.address, std::min(piece.file_bytes, piece.memory_bytes)), limit);
  auto add = [&](uint64_t begin, uint64_t end, Extent::Kind kind) {
    if (begin >= end) return;
    if (!extents_.empty() && extents_.back().piece == index && extents_.back().kind == kind &&
        extents_.back().end() == begin) {
      extents_.back().length += end - begin;
      return;
    }
    const uint64_t offset =
        kind == Extent::Kind::kFile ? piece.file_offset + (begin - piece.address) : 0;
    extents_.push_back({begin, end - begin, kind, offset, index});
  };
  add(from, std::min(to, file_end), Extent::Kind::kFile);
  add(std::max(from, file_end), to, Extent::Kind::kZeros);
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

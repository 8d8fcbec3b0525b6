// The runs of the two kinds of source, and the holes they describe.
#include "kestrin/memory_source.h"

#include <algorithm>
#include <array>

namespace kestrin {
namespace {

// The memory behind every window of zeros.
constexpr uint64_t kZeroBlockBytes = 0x10000;
constexpr std::array<BYTE, kZeroBlockBytes> kZeros{};

}  // namespace

// The lengths of the holes from address on, up to length or 4 GB.
ULONG MemorySource::UnheldRun(uint64_t address, ULONG length) const {
  const uint64_t end = std::min(address + length, kFourGb);
  uint64_t at = address;
  while (at < end) {
    HostRun run = RunAt(at);
    if (run.bytes) break;
    at += run.length;
  }
  return static_cast<ULONG>(std::min(at, end) - address);
}

HostRun FlatSource::RunAt(uint64_t address) const {
  HostView view = View();
  if (address < view.size) return {view.base + address, view.size + kTailBytes - address};
  return {nullptr, kFourGb - address};
}

// The size of the view rounded to the space's last address.
ULONG FlatSource::LastAddress() const {
  return static_cast<ULONG>(kestrin::LastAddress(View().size));
}

HostRun PieceSource::RunAt(uint64_t address) const {
  const PieceMap& pieces = Pieces();
  const Extent* extent = pieces.At(address);
  if (!extent) {
    uint64_t held = kFourGb;
    pieces.NextHeld(address, &held);
    return {nullptr, std::min(held, kFourGb) - address};
  }
  const uint64_t left = extent->end() - address;
  if (extent->kind == Extent::Kind::kZeros) return {kZeros.data(), std::min(left, kZeroBlockBytes)};
  const uint64_t offset = extent->file_offset + (address - extent->start);
  const uint64_t held = FileHeldBytes();
  if (offset >= held) return {nullptr, left};
  return {FileBase() + offset, std::min(left, held - offset)};
}

}  // namespace kestrin

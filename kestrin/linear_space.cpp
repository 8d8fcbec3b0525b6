// A CPU's linear space: windows, holes and lookups by walking its page tables.
#include "kestrin/linear_space.h"

#include <algorithm>
#include <cstring>

#include "kestrin/address_space.h"

namespace kestrin {
namespace {

constexpr uint64_t kCr0Pg = uint64_t{1} << 31;

// The bytes from address to the top of the 64-bit space; 2^64 - 1 from 0.
uint64_t ToTheTop(uint64_t address) { return address == 0 ? UINT64_MAX : 0 - address; }

}  // namespace

LinearSpace::LinearSpace(const MemorySource* source, const PagingRegisters& registers)
    : source_(source), registers_(registers), read_entry_([this](uint64_t phys, uint64_t* value) {
        return ReadHeld(phys, value, sizeof(*value));
      }) {}

uint64_t LinearSpace::LastAddress() const { return LastLinearAddress(registers_); }

// True when the CPU pages (CR0.PG); otherwise linear = physical.
bool LinearSpace::PagingOn() const { return (registers_.cr0 & kCr0Pg) != 0; }

WalkTrace LinearSpace::Walk(uint64_t linear) const {
  return TraceLinear(registers_, linear, read_entry_);
}

// The present page or absent range at linear, from linear to its end.
LinearSpace::Piece LinearSpace::PieceAt(uint64_t linear) const {
  if (linear > LastAddress()) return {false, 0, ToTheTop(linear)};
  const WalkTrace trace = Walk(linear);
  if (trace.end == WalkEnd::kPhysical) {
    return {true, trace.physical, trace.page_bytes - (linear & (trace.page_bytes - 1))};
  }
  return {false, 0, trace.absent_begin + trace.absent_bytes - linear};
}

// Copies length bytes of physical memory at phys into out, where the source stores or
// fills them; false when any of them is in a hole or at or past kSpaceEnd.
bool LinearSpace::ReadHeld(uint64_t phys, void* out, uint64_t length) const {
  return CopyPhysical(phys, length, static_cast<BYTE*>(out), true);
}

// Copies length bytes of physical memory at phys into out as they read: holes and bytes
// at or past kSpaceEnd as 0xFF. With holes_fail, stops at the first such byte instead and
// answers false.
bool LinearSpace::CopyPhysical(uint64_t phys, uint64_t length, BYTE* out, bool holes_fail) const {
  for (uint64_t done = 0; done < length;) {
    const uint64_t at = phys + done;
    if (at >= kSpaceEnd || at < phys) {
      if (holes_fail) return false;
      std::memset(out + done, 0xFF, length - done);
      return true;
    }
    const HostRun run = source_->RunAt(at);
    if (holes_fail && !run.bytes && run.fill == 0xFF) return false;
    const uint64_t n = std::min({run.length, length - done, kSpaceEnd - at});
    WriteRun(run, n, out + done);
    done += n;
  }
  return true;
}

// Calls each for the pieces that the length bytes from linear lie in, each cut to them,
// with its offset from linear; none past 2^64.
void LinearSpace::ForEachPiece(uint64_t linear, uint64_t length,
                               const std::function<void(uint64_t, const Piece&)>& each) const {
  for (uint64_t done = 0; done < length;) {
    const uint64_t at = linear + done;
    if (at < linear) return;
    Piece piece = PieceAt(at);
    piece.length = std::min(piece.length, length - done);
    each(done, piece);
    done += piece.length;
  }
}

const BYTE* LinearSpace::Window(uint64_t linear, uint64_t length, BYTE* out,
                               std::vector<PhysRange>* shown) const {
  shown->clear();
  uint64_t copied = 0;
  const BYTE* direct = nullptr;
  ForEachPiece(linear, length, [&](uint64_t offset, const Piece& piece) {
    copied = offset + piece.length;
    if (!piece.present) {
      std::memset(out + offset, 0xFF, piece.length);
      return;
    }
    shown->push_back({piece.physical, piece.length});
    if (offset == 0 && piece.length == length && piece.physical < kSpaceEnd &&
        kSpaceEnd - piece.physical >= length) {
      const HostRun run = source_->RunAt(piece.physical);
      if (run.bytes && run.length >= length) {
        direct = run.bytes;
        return;
      }
    }
    CopyPhysical(piece.physical, piece.length, out + offset);
  });
  if (direct) return direct;
  std::memset(out + copied, 0xFF, length - copied);  // past 2^64
  return out;
}

bool LinearSpace::LinearOf(uint64_t physical, const std::function<bool()>& budget,
                           uint64_t* linear) const {
  bool found = false;
  const ReadTable read = [this](uint64_t phys, uint64_t* out, size_t words) {
    return ReadHeld(phys, out, words * sizeof(uint64_t));
  };
  VisitPages(
      registers_, read,
      [&](const MappedPage& page) {
        if (physical < page.physical || physical - page.physical >= page.page_bytes) return true;
        *linear = page.linear + (physical - page.physical);
        found = true;
        return false;
      },
      budget);
  return found;
}

ULONG LinearSpace::UnheldRun(uint64_t address, ULONG length) const {
  if (!PagingOn()) {
    if (address >= kFourGb) return length;
    const uint64_t below = std::min<uint64_t>(length, kFourGb - address);
    const uint64_t run = source_->UnheldRun(address, below);
    return static_cast<ULONG>(run < below ? run : length);
  }
  uint64_t run = 0;
  while (run < length) {
    const uint64_t at = address + run;
    if (at < address) return length;  // past 2^64: unheld
    const Piece piece = PieceAt(at);
    if (piece.present) break;
    run += std::min<uint64_t>(piece.length, length - run);
  }
  return static_cast<ULONG>(run);
}

uint64_t LinearSpace::UnheldSpan(uint64_t address, BYTE* fill) const {
  if (!PagingOn()) {
    if (address >= kFourGb) {
      *fill = 0xFF;
      return ToTheTop(address);
    }
    const uint64_t span = source_->UnheldSpan(address, fill);
    if (span >= kFourGb - address && *fill == 0xFF) return ToTheTop(address);
    return std::min(span, kFourGb - address);
  }
  Piece piece = PieceAt(address);
  if (piece.present) {
    const uint64_t span =
        piece.physical < kSpaceEnd ? source_->UnheldSpan(piece.physical, fill) : 0;
    return span > 0 && *fill == 0x00 ? std::min(span, piece.length) : 0;
  }
  // Absent ranges that follow one another are one span, up to the top at most.
  const uint64_t most = ToTheTop(address);
  uint64_t span = 0;
  while (!piece.present && span < most) {
    span += std::min(piece.length, most - span);
    if (span >= most) break;
    piece = PieceAt(address + span);
  }
  *fill = 0xFF;
  return span;
}

}  // namespace kestrin

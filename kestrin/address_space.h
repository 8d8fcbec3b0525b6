// The physical address space that a source shows: its last address, and, for a source
// assembled from pieces of a file (a core dump's segments), which piece holds each address.
//
// Pieces are given in order of precedence: where two overlap, the earlier one supplies
// the bytes. A piece holds memory_bytes of address space from its address; the first
// file_bytes of them come from the file at its offset, the rest read 0. Addresses that
// no piece holds are holes, which a source shows as 0xFF.
#ifndef QUANDREL_KESTRIN_ADDRESS_SPACE_H
#define QUANDREL_KESTRIN_ADDRESS_SPACE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

// The addresses that a 32-bit request carries: below 4 GB.
constexpr uint64_t kFourGb = uint64_t{1} << 32;

// The part of the physical address space that the driver shows: below 2^52, past the
// processor's largest physical address. A source that holds more shows its first 2^52
// bytes.
constexpr uint64_t kSpaceEnd = uint64_t{1} << 52;

// The last address of a space that holds size_bytes: the size rounded up to a whole MB,
// less one, and never below 0xFFFFFF nor above kSpaceEnd - 1 (0 and 16 MB give 0xFFFFFF,
// 16 MB + 1 gives 0x10FFFFF, 4 GB gives 0xFFFFFFFF, 4 GB + 1 gives 0x1000FFFFF, 2^52 and
// more give 0xFFFFFFFFFFFFF).
uint64_t LastAddress(uint64_t size_bytes);

// One piece of a space: memory_bytes from address, the first file_bytes of them (at most
// memory_bytes) at file_offset in the file, the rest zeros.
struct SpacePiece {
  uint64_t address = 0;
  uint64_t memory_bytes = 0;
  uint64_t file_offset = 0;
  uint64_t file_bytes = 0;

  bool operator==(const SpacePiece&) const = default;
};

// A run of addresses that one piece supplies, all of one kind.
struct Extent {
  enum class Kind { kFile, kZeros };
  uint64_t start = 0;
  uint64_t length = 0;  // never 0
  Kind kind = Kind::kFile;
  uint64_t file_offset = 0;  // of the byte at start, for kFile; 0 for kZeros
  size_t piece = 0;          // the index of the piece that supplies the run

  // One past the last address of the run.
  uint64_t end() const { return start + length; }
  bool operator==(const Extent&) const = default;
};

// The pieces resolved into extents: sorted by address, not overlapping, clipped below a
// limit (pieces and parts of pieces at or above it are left out).
class PieceMap {
 public:
  // Resolves pieces, earlier ones first, below limit. A file_bytes above memory_bytes
  // counts as memory_bytes; a piece that would run past the top of the 64-bit space ends
  // there.
  explicit PieceMap(const std::vector<SpacePiece>& pieces, uint64_t limit = kSpaceEnd);

  // The extents, by address.
  const std::vector<Extent>& extents() const { return extents_; }
  // The extent that holds address, or nullptr for a hole.
  const Extent* At(uint64_t address) const;
  // The first address at or after address that is not in a hole; false when none is.
  bool NextHeld(uint64_t address, uint64_t* held) const;
  // One past the highest address + memory_bytes of the pieces, clipped at the limit: the
  // size of the space that LastAddress rounds (0 without pieces).
  uint64_t end() const { return end_; }

 private:
  void Supply(const SpacePiece& piece, size_t index, uint64_t from, uint64_t to, uint64_t limit);

  std::vector<Extent> extents_;
  uint64_t end_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_ADDRESS_SPACE_H

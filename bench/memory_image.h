// The memory the search benchmarks read: a deterministic 16 MB image of zero pages, 0xFF
// pages, text and random bytes, with the patterns that are present planted near its end,
// and the image as a temporary file for the driver's file source.
#ifndef QUANDREL_BENCH_MEMORY_IMAGE_H
#define QUANDREL_BENCH_MEMORY_IMAGE_H

#include <os2.h>

#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<BYTE>;

constexpr ULONG kImageBytes = 0x1000000;

// The image, the same on every run.
const Bytes& Image();

// A pattern of length bytes (1 to 16) that lies in the image only near its end: random
// bytes ending in a byte that the image holds nowhere else.
Bytes PresentPattern(int length);

// A pattern of length bytes that the image does not hold: random bytes ending in a byte
// that it holds nowhere.
Bytes AbsentPattern(int length);

// Zero-heavy patterns: 00 00 00 01 lies in the image only near its end, 00 00 00 02 nowhere.
Bytes ZeroHeavyPresent();
Bytes ZeroHeavyAbsent();

// The path of a temporary file that holds the image, written at first use and removed
// when the benchmarks end.
const std::string& ImageFile();

// The same for a file of the image copies times over, one after another (8: 128 MB, 64:
// 1 GB).
const std::string& RepeatedImageFile(int copies);

// The same for a sparse file of space_bytes that holds pieces pieces of piece_bytes (a
// divisor of the image's size), one at the start of each of pieces equal parts of it: the
// image's bytes over and over, the n-th piece holding those from n * piece_bytes on
// (taken modulo the image's size). Everything else is a hole that takes no disk.
const std::string& SparseImageFile(uint64_t space_bytes, int pieces, uint64_t piece_bytes);

// The byte that the random file holds nowhere.
constexpr BYTE kRandomAbsent = 0xB9;

// The same for a file of 1 GB of random bytes (every value but kRandomAbsent), the same on
// every run.
const std::string& RandomGigabyteFile();

// A temporary file of the given bytes, removed when the object goes.
class TempFile {
 public:
  // Writes bytes copies times to a new temporary file.
  explicit TempFile(const Bytes& bytes, int copies = 1);
  // Writes length bytes at offset; makes the file size bytes long (a sparse end).
  void WriteAt(uint64_t offset, const BYTE* bytes, size_t length) const;
  void Resize(uint64_t size) const;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Where the file is.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench

#endif  // QUANDREL_BENCH_MEMORY_IMAGE_H

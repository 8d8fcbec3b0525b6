// The parts of a file that a source shows, laid end to end in host memory: an image of
// the file without what lies between its parts.
//
// The image is made of stretches, each whole pages of the file in one piece, in the order
// they have in the file, so that offsets in the image and offsets in the file of the same
// bytes go up together: the bytes that a truncation takes away from the file are the
// image's from one offset on. There are at most a given number of stretches, so that
// mapping each of them from the file costs a bounded number of the host's mappings
// however many parts the file has; where the parts are more, the stretches closest
// together are joined with the bytes between them.
#ifndef QUANDREL_KESTRIN_FILE_IMAGE_H
#define QUANDREL_KESTRIN_FILE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

// A run of bytes of a file: length bytes from offset.
struct FileRange {
  uint64_t offset = 0;
  uint64_t length = 0;

  bool operator==(const FileRange&) const = default;
};

// One stretch of the image: length bytes of the file from file_offset, at image_offset.
struct Stretch {
  uint64_t file_offset = 0;
  uint64_t image_offset = 0;
  uint64_t length = 0;

  bool operator==(const Stretch&) const = default;
};

class FileImage {
 public:
  // Lays out the ranges, given in any order (empty ones count for nothing), each rounded
  // out to whole pages: ranges that overlap or touch make one stretch, and while there are
  // more than most stretches (at least 1), the ones with the fewest bytes between them
  // are joined.
  FileImage(std::vector<FileRange> ranges, size_t most);

  // The stretches in the order of the file and of the image.
  const std::vector<Stretch>& stretches() const { return stretches_; }
  // The image's length in bytes, a whole number of pages.
  uint64_t bytes() const { return bytes_; }
  // Where the file's bytes from file_offset on begin in the image: the image offset of
  // the byte at file_offset when a stretch holds it, else that of the first stretch after
  // it (bytes() after the last).
  uint64_t ImageOffset(uint64_t file_offset) const;
  // The file offset of the image's byte at image_offset (below bytes()).
  uint64_t FileOffset(uint64_t image_offset) const;

 private:
  std::vector<Stretch> stretches_;
  uint64_t bytes_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_FILE_IMAGE_H

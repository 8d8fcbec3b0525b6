// The stretches of a file that a source shows, laid end to end.
#include "kestrin/file_image.h"

#include <algorithm>

#include "kestrin/pages.h"

namespace kestrin {
namespace {

// The ranges rounded out to pages, sorted, with the ones that overlap or touch made one.
std::vector<FileRange> Rounded(std::vector<FileRange> ranges) {
  std::erase_if(ranges, [](const FileRange& r) { return r.length == 0; });
  for (FileRange& r : ranges) {
    const uint64_t begin = PageDown(r.offset);
    r = {begin, PageUp(r.offset + r.length) - begin};
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
  std::vector<FileRange> joined;
  for (const FileRange& r : ranges) {
    FileRange* last = joined.empty() ? nullptr : &joined.back();
    if (last && r.offset <= last->offset + last->length) {
      last->length = std::max(last->offset + last->length, r.offset + r.length) - last->offset;
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

// The ranges, sorted and apart, with the gaps between them no wider than the widest of
// the gaps that must go closed, so that at most most ranges are left.
std::vector<FileRange> Closed(std::vector<FileRange> ranges, size_t most) {
  if (ranges.size() <= most) return ranges;
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < ranges.size(); ++i) {
    gaps.push_back(ranges[i].offset - (ranges[i - 1].offset + ranges[i - 1].length));
  }
  const size_t closing = ranges.size() - most;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(closing - 1), gaps.end());
  const uint64_t widest = gaps[closing - 1];
  std::vector<FileRange> closed = {ranges[0]};
  for (size_t i = 1; i < ranges.size(); ++i) {
    FileRange& last = closed.back();
    if (ranges[i].offset - (last.offset + last.length) <= widest) {
      last.length = ranges[i].offset + ranges[i].length - last.offset;
    } else {
      closed.push_back(ranges[i]);
    }
  }
  return closed;
}

}  // namespace

FileImage::FileImage(std::vector<FileRange> ranges, size_t most) {
  for (const FileRange& r : Closed(Rounded(std::move(ranges)), std::max<size_t>(most, 1))) {
    stretches_.push_back({r.offset, bytes_, r.length});
    bytes_ += r.length;
  }
}

uint64_t FileImage::ImageOffset(uint64_t file_offset) const {
  auto after = std::upper_bound(stretches_.begin(), stretches_.end(), file_offset,
                                [](uint64_t f, const Stretch& s) { return f < s.file_offset; });
  if (after == stretches_.begin()) return 0;
  const Stretch& s = *std::prev(after);
  return s.image_offset + std::min(file_offset - s.file_offset, s.length);
}

uint64_t FileImage::FileOffset(uint64_t image_offset) const {
  auto after = std::upper_bound(stretches_.begin(), stretches_.end(), image_offset,
                                [](uint64_t i, const Stretch& s) { return i < s.image_offset; });
  const Stretch& s = *std::prev(after);
  return s.file_offset + (image_offset - s.image_offset);
}

}  // namespace kestrin

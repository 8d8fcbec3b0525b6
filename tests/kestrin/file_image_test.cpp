// The image of the parts of a file that a source shows: stretches of whole pages in the
// file's order, at most a given number of them, and offsets translated both ways.
#include "kestrin/file_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "kestrin/pages.h"

namespace {

using kestrin::FileImage;
using kestrin::FileRange;
using kestrin::Stretch;

const uint64_t kPage = kestrin::PageBytes();

TEST(FileImage, LaysTheRangesOutInWholePagesInTheFilesOrder) {
  const uint64_t p = kPage;
  struct Row {
    const char* name;
    std::vector<FileRange> ranges;
    size_t most;
    std::vector<Stretch> stretches;  // file offset, image offset, length
  } rows[] = {
      {"none", {}, 8, {}},
      {"an empty range is nothing", {{5 * p, 0}}, 8, {}},
      {"a range within a page is the page", {{3 * p + 10, 20}}, 8, {{3 * p, 0, p}}},
      {"a range across a page boundary is both pages", {{2 * p - 1, 2}}, 8, {{p, 0, 2 * p}}},
      {"given out of order, laid out in the file's",
       {{9 * p, p}, {2 * p, p}},
       8,
       {{2 * p, 0, p}, {9 * p, p, p}}},
      {"ranges that share a page are one", {{p, 10}, {p + 100, 10}}, 8, {{p, 0, p}}},
      {"ranges that touch are one", {{p, p}, {2 * p, p}}, 8, {{p, 0, 2 * p}}},
      {"a range inside another adds nothing", {{p, 4 * p}, {2 * p, p}}, 8, {{p, 0, 4 * p}}},
      {"more than the most: the closest are joined with what lies between",
       {{0, p}, {10 * p, p}, {12 * p, p}, {30 * p, p}},
       3,
       {{0, 0, p}, {10 * p, p, 3 * p}, {30 * p, 4 * p, p}}},
      {"a most of one is everything between the first and the last",
       {{4 * p, p}, {10 * p, p}, {40 * p, p}},
       1,
       {{4 * p, 0, 37 * p}}},
      {"equal gaps are joined alike", {{0, p}, {2 * p, p}, {4 * p, p}, {6 * p, p}}, 2,
       {{0, 0, 7 * p}}},
  };
  for (const Row& row : rows) {
    FileImage image(row.ranges, row.most);
    EXPECT_EQ(image.stretches(), row.stretches) << row.name;
    uint64_t bytes = 0;
    for (const Stretch& s : row.stretches) bytes += s.length;
    EXPECT_EQ(image.bytes(), bytes) << row.name;
  }
}

TEST(FileImage, OffsetsInTheFileAndInTheImageGoUpTogether) {
  const uint64_t p = kPage;
  FileImage image({{2 * p, p}, {5 * p, 2 * p}}, 8);  // file pages 2, 5 and 6 at image 0, 1, 2
  struct Row {
    const char* name;
    uint64_t file_offset;
    uint64_t image_offset;
  } rows[] = {
      {"before the first stretch", 0, 0},
      {"the first byte held", 2 * p, 0},
      {"inside the first stretch", 2 * p + 9, 9},
      {"between the stretches: where the second begins", 3 * p, p},
      {"inside the second stretch", 6 * p + 1, 2 * p + 1},
      {"past the last: the image's end", 7 * p, 3 * p},
      {"far past the last", 1000 * p, 3 * p},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(image.ImageOffset(row.file_offset), row.image_offset) << row.name;
  }
  for (uint64_t at : {uint64_t{0}, p - 1, p, 2 * p + 5, 3 * p - 1}) {
    EXPECT_EQ(image.ImageOffset(image.FileOffset(at)), at) << at;
  }
}

}  // namespace

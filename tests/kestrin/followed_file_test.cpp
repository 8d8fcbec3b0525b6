// A followed file on its own: the view a shape gives (a hole, a least length, a most of the
// file), what stands at a path against the file in view, and failures that keep the view.
#include "kestrin/followed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kestrin/host_region.h"
#include "kestrin/memory_source.h"
#include "kestrin/pages.h"
#include "kestrin_test.h"

namespace {

using kestrin::FileFailure;
using kestrin::FollowedFile;
using kestrin_test::Pattern;
using kestrin_test::TempDir;

const uint64_t kPage = kestrin::PageBytes();

// A shape like the QEMU source's: a hole of two pages, a view of at least six, at most
// eight pages of the file.
const FollowedFile::Shape kShape = {.max_file_bytes = 8 * kPage,
                                    .min_view_bytes = 6 * kPage,
                                    .hole_begin = 2 * kPage,
                                    .hole_end = 4 * kPage};

// What the view of a file of these bytes holds under kShape, with its 0xFF tail: the
// file's whole pages outside the hole, 0xFF everywhere else.
std::vector<BYTE> ExpectedView(const std::vector<BYTE>& bytes, uint64_t view_bytes) {
  uint64_t whole = std::min<uint64_t>(bytes.size(), kShape.max_file_bytes) / kPage * kPage;
  std::vector<BYTE> view(view_bytes + kestrin::kTailBytes, 0xFF);
  for (uint64_t i = 0; i < whole; ++i) {
    if (i < kShape.hole_begin || i >= kShape.hole_end) view[i] = bytes[i];
  }
  return view;
}

// Opens the regular file at path and hands it to file; false with *failure when either
// fails.
bool Map(FollowedFile& file, const std::string& path, FileFailure* failure) {
  struct stat st;
  int fd = kestrin::OpenHostFile(path, kestrin::FileKind::kRegular, kestrin::Links::kFollow, &st,
                                 failure);
  return fd >= 0 && file.Adopt(fd, failure);
}

// The view's bytes with its tail.
std::vector<BYTE> ViewOf(const FollowedFile& file) {
  return std::vector<BYTE>(file.base(), file.base() + file.view_bytes() + kestrin::kTailBytes);
}

TEST(FollowedFile, TheShapeLaysTheFileOutAroundTheHole) {
  TempDir dir;
  struct Row {
    const char* name;
    uint64_t size;
    uint64_t view_bytes;
  } rows[] = {
      {"shorter than the hole's start, with a partial page", kPage + 10, 6 * kPage},
      {"ending in the hole", 3 * kPage, 6 * kPage},
      {"ending past the hole", 5 * kPage, 6 * kPage},
      {"longer than the least view", 7 * kPage + 1, 7 * kPage + 1},
      {"longer than the most in view", 10 * kPage, 8 * kPage},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> bytes = Pattern(row.size, 4);
    FollowedFile file(kShape);
    FileFailure failure;
    ASSERT_TRUE(Map(file, dir.Write("ram", bytes), &failure)) << row.name << failure.detail;
    EXPECT_EQ(file.view_bytes(), row.view_bytes) << row.name;
    EXPECT_EQ(file.file_bytes(), std::min(row.size, kShape.max_file_bytes)) << row.name;
    EXPECT_EQ(ViewOf(file), ExpectedView(bytes, row.view_bytes)) << row.name;
  }
}

// A file's pages lie at their own offsets from a large page's boundary, so the host can
// map them a large page at a time; views made one after another (each a new region) too.
TEST(FollowedFile, EveryViewBeginsOnALargePageBoundary) {
  TempDir dir;
  const FollowedFile::Shape whole = {.max_file_bytes = UINT64_MAX};
  for (uint64_t size : {kPage, 3 * kPage + 1, kestrin::kRegionAlignBytes + kPage}) {
    const std::vector<BYTE> bytes = Pattern(size, 3);
    const std::string path = dir.Write("ram", bytes);
    FollowedFile file(whole);
    for (int view = 0; view < 3; ++view) {
      FileFailure failure;
      ASSERT_TRUE(Map(file, path, &failure)) << size << failure.detail;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(file.base()) % kestrin::kRegionAlignBytes, 0u)
          << size << " bytes, view " << view;
      const uint64_t held = size / kPage * kPage;
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(held),
                             file.base()))
          << size << " bytes, view " << view;
    }
  }
}

TEST(FollowedFile, WhatStandsAtThePathIsToldByDeviceAndInode) {
  TempDir dir;
  std::string path = dir.Write("ram", Pattern(2 * kPage));
  FollowedFile file(kShape);
  EXPECT_EQ(file.Look(path), FollowedFile::AtPath::kOtherFile) << "nothing in view yet";
  FileFailure failure;
  ASSERT_TRUE(Map(file, path, &failure)) << failure.detail;
  EXPECT_EQ(file.Look(path), FollowedFile::AtPath::kSameFile);
  dir.Write("ram", Pattern(3 * kPage, 1));  // the same file written anew
  EXPECT_EQ(file.Look(path), FollowedFile::AtPath::kSameFile);
  std::string next = dir.Write("next", Pattern(2 * kPage, 2));
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
  EXPECT_EQ(file.Look(path), FollowedFile::AtPath::kOtherFile);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(file.Look(path), FollowedFile::AtPath::kNoFile);
  EXPECT_EQ(file.Look(dir.Path("")), FollowedFile::AtPath::kNoFile) << "a directory";
}

TEST(FollowedFile, AResizedFileIsSeenAndMappedAgain) {
  TempDir dir;
  std::vector<BYTE> bytes = Pattern(7 * kPage, 3);
  std::string path = dir.Write("ram", bytes);
  FollowedFile file(kShape);
  FileFailure failure;
  ASSERT_TRUE(Map(file, path, &failure)) << failure.detail;
  EXPECT_FALSE(file.Resized());
  ASSERT_EQ(truncate(path.c_str(), off_t(5 * kPage)), 0);
  bytes.resize(5 * kPage);
  EXPECT_TRUE(file.Resized());
  ASSERT_TRUE(file.MapAgain(&failure)) << failure.detail;
  EXPECT_FALSE(file.Resized());
  EXPECT_EQ(ViewOf(file), ExpectedView(bytes, 6 * kPage));
}

TEST(FollowedFile, AFileThatCannotBeMappedLeavesTheViewAsItWas) {
  TempDir dir;
  std::vector<BYTE> bytes = Pattern(5 * kPage, 5);
  FollowedFile file(kShape);
  FileFailure failure;
  ASSERT_TRUE(Map(file, dir.Write("ram", bytes), &failure)) << failure.detail;
  const BYTE* base = file.base();
  const std::string other = dir.Write("other", Pattern(3 * kPage, 6));
  struct Row {
    const char* name;
    int fd;
    FileFailure::Fault fault;
    std::string detail;
  } rows[] = {
      {"a file open for writing only", open(other.c_str(), O_WRONLY | O_CLOEXEC),
       FileFailure::Fault::kMap, "Permission denied"},
      {"no open file", -1, FileFailure::Fault::kSize, "Bad file descriptor"},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(file.Adopt(row.fd, &failure)) << row.name;
    EXPECT_EQ(failure.fault, row.fault) << row.name;
    EXPECT_EQ(failure.detail, row.detail) << row.name;
    EXPECT_EQ(file.base(), base) << row.name;
    EXPECT_EQ(ViewOf(file), ExpectedView(bytes, 6 * kPage)) << row.name;
    EXPECT_EQ(file.Look(dir.Path("ram")), FollowedFile::AtPath::kSameFile) << row.name;
  }
}

}  // namespace

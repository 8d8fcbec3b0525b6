// Opening a host file as the sources do (its kind checked, a FIFO not waited for, a link
// followed or refused), the lines that say what failed, and reading it with pread.
#include "kestrin/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kestrin_test.h"

namespace {

using kestrin::FileFailure;
using kestrin::FileKind;
using kestrin::Links;
using kestrin_test::Pattern;
using kestrin_test::TempDir;
using Fault = FileFailure::Fault;

// Three table-driven tests take the host-file functions one stage at a time, and none relies on
// the stage before it. The first makes a real file, link and FIFO in a temporary directory and
// looks at the descriptor, the status and the FileFailure that OpenHostFile leaves. The second
// turns hand-built FileFailure values into text. The third opens its file with plain open() and
// puts the same ranges through ReadUpTo and CopyOrFill, which must agree on the bytes held.
TEST(HostFile, OpensOnlyAFileOfTheKindAskedForWithoutWaiting) {
  TempDir dir;
  const std::string file = dir.Write("file", Pattern(10));
  ASSERT_EQ(symlink(file.c_str(), dir.Path("link").c_str()), 0);
  // Nothing opens this FIFO for writing, so an open that waited for a writer would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    FileKind kind;
    Links links;
    std::optional<Fault> fault;  // none: opened
    int error;
  } rows[] = {
      {"a regular file", file, FileKind::kRegular, Links::kFollow, std::nullopt, 0},
      {"nothing", dir.Path("missing"), FileKind::kRegular, Links::kFollow, Fault::kOpen, ENOENT},
      {"a directory", dir.Path(""), FileKind::kRegular, Links::kFollow, Fault::kKind, 0},
      {"a FIFO", dir.Path("fifo"), FileKind::kRegular, Links::kFollow, Fault::kKind, 0},
      {"a link followed", dir.Path("link"), FileKind::kRegular, Links::kFollow, std::nullopt, 0},
      {"a link refused", dir.Path("link"), FileKind::kRegular, Links::kRefuse, Fault::kOpen, ELOOP},
      {"a regular file for a device", file, FileKind::kCharDevice, Links::kFollow, Fault::kKind,
       0},
      {"a FIFO for a device", dir.Path("fifo"), FileKind::kCharDevice, Links::kFollow,
       Fault::kKind, 0},
      // The one test about the device kind itself: a character device every system has.
      {"a character device", "/dev/null", FileKind::kCharDevice, Links::kFollow, std::nullopt, 0},
  };
  for (const Row& row : rows) {
    struct stat st;
    FileFailure failure;
    int fd = kestrin::OpenHostFile(row.path, row.kind, row.links, &st, &failure);
    EXPECT_EQ(fd >= 0, !row.fault) << row.name;
    if (fd >= 0) {
      struct stat again;
      // The inode is read again through the descriptor, so the status must be that of the opened
      // file. For the followed link that is the target's inode, where an lstat of the path would
      // give the link's own.
      ASSERT_EQ(fstat(fd, &again), 0) << row.name;
      EXPECT_EQ(st.st_ino, again.st_ino) << row.name << ": the status of the open file";
      close(fd);
      // The checks below read *row.fault, which a row that opens leaves empty.
      continue;
    }
    EXPECT_EQ(failure.fault, *row.fault) << row.name;
    EXPECT_EQ(failure.error, row.error) << row.name;
    // A wrong kind is no failed system call: its error is 0 and its detail empty, while ENOENT
    // must bring the text of strerror.
    EXPECT_EQ(failure.detail, row.error ? std::strerror(row.error) : "") << row.name;
  }
}

TEST(HostFile, EachFailureIsOneLineThatNamesTheFileAsItsUseCallsIt) {
  // The first wording follows "cannot open" and "cannot map", the second stands before "is not a
  // regular file". For the RAM they differ, so that the line does not say "file" twice.
  const kestrin::FileWords plain = {"/m", "/m"};
  const kestrin::FileWords ram = {"the guest's RAM file /r", "the guest's RAM /r"};
  struct Row {
    kestrin::FileWords words;
    FileKind kind;
    // The line takes its reason from the detail text, not from the error number: the kSize row
    // gives no number and still prints "Input/output error".
    FileFailure failure;
    const char* line;
  } rows[] = {
      {plain, FileKind::kRegular, {Fault::kOpen, "No such file or directory", ENOENT},
       "cannot open /m: No such file or directory"},
      {plain, FileKind::kRegular, {Fault::kSize, "Input/output error"},
       "cannot read the size of /m: Input/output error"},
      {plain, FileKind::kRegular, {Fault::kKind, ""}, "/m is not a regular file"},
      {plain, FileKind::kCharDevice, {Fault::kKind, ""}, "/m is not a character device"},
      {plain, FileKind::kCharDevice, {Fault::kMap, "no room"}, "cannot map /m: no room"},
      {ram, FileKind::kRegular, {Fault::kOpen, "Permission denied", EACCES},
       "cannot open the guest's RAM file /r: Permission denied"},
      {ram, FileKind::kRegular, {Fault::kKind, ""}, "the guest's RAM /r is not a regular file"},
      {ram, FileKind::kRegular, {Fault::kMap, "Permission denied"},
       "cannot map the guest's RAM file /r: Permission denied"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kestrin::FailureReason(row.words, row.kind, row.failure), row.line);
  }
  // FailureLine takes a bare path in place of the two wordings and puts "KESTRIN: " in front.
  EXPECT_EQ(kestrin::FailureLine("/m", FileKind::kRegular, {Fault::kKind, ""}),
            "KESTRIN: /m is not a regular file");
}

TEST(HostFile, ReadsWhatTheFileHoldsAndCopiesFFForTheRest) {
  TempDir dir;
  // Pattern's bytes are at most 250, so a 0xFF in a result can only be fill and not a byte of the
  // file.
  const std::vector<BYTE> bytes = Pattern(100, 2);
  const std::string path = dir.Write("file", bytes);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Row {
    const char* name;
    int fd;
    uint64_t offset;
    size_t length;
    // For offset 90 and length 30 this is 100 - 90 = 10, and the other 20 bytes are fill.
    size_t held;  // bytes the file holds there
  } rows[] = {
      {"inside the file", fd, 10, 50, 50},
      {"the whole file", fd, 0, 100, 100},
      {"across its end", fd, 90, 30, 10},
      {"past its end", fd, 200, 16, 0},
      {"nothing to read", fd, 0, 0, 0},
      {"no open file", -1, 0, 16, 0},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> expected(row.length, 0xFF);
    // The offset is clamped to the size, since an iterator beyond end() may not even be formed:
    // offset 200 becomes 100, and 0 bytes are copied from there.
    std::copy_n(bytes.begin() + std::min<uint64_t>(row.offset, bytes.size()), row.held,
                expected.begin());
    std::vector<BYTE> read(row.length, 0x5A);
    EXPECT_EQ(kestrin::ReadUpTo(row.fd, row.offset, read.data(), row.length), row.held)
        << row.name;
    // Only the bytes counted as held are compared here; CopyOrFill below must get the whole length
    // right, fill included.
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + row.held, expected.begin())) << row.name;
    std::vector<BYTE> copied(row.length, 0x5A);
    kestrin::CopyOrFill(row.fd, row.offset, copied.data(), row.length);
    EXPECT_EQ(copied, expected) << row.name;
  }
  close(fd);
}

}  // namespace

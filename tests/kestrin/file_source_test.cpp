// A memory file as the driver's source: offsets as addresses, the whole file past 4 GB,
// 0xFF past the end, a sparse file's holes told as zeros not stored, changes made to the
// file while it is mapped, and a file truncated, removed or replaced.
#include "kestrin/file_source.h"

#include <gtest/gtest.h>
#include <os2.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kestrin/kestrin.h"
#include "kestrin/pages.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using kestrin_test::Device;
using kestrin_test::Expected;
using kestrin_test::kWindow;
using kestrin_test::Pattern;
using kestrin_test::TempDir;

// Runs the installed driver on a platform with a virtual clock. No test here moves that clock, so
// file changes are picked up at an explicit Update(), and a second Update() at the same clock time
// must still notice a new change.
class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  // Installs the driver on the file at path and opens it.
  void InstallFile(const std::string& path) {
    std::string why;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(kestrin::Install(("file:" + path).c_str(), &why)) << why;
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  void Update() { os2::DevUpdateAll(clock_.NowMs()); }
  static void Overwrite(const std::string& path, size_t offset, const std::vector<BYTE>& bytes) {
    // Opened without O_TRUNC, so the bytes change in place in the same file and existing mappings
    // of it stay attached. A write past the end would extend the file.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              ssize_t(bytes.size()));
    close(fd);
  }

  // TearDown stops the platform before the members are destroyed, so the clock outlives the
  // platform that was given a pointer to it.
  os2::VirtualClock clock_;
  TempDir dir_;
  Device device_;
  // Taken from the host, so that the offsets below fall on real page boundaries whatever the page
  // size is.
  const size_t page_ = kestrin::PageBytes();
};

TEST_F(FileSourceTest, FileOffsetsAreAddressesAndPastTheEndReadsFF) {
  // The fourth page holds only 100 bytes of the file. The window at 90 bytes into it therefore
  // shows the last 10 bytes and then 0xFF, within one page.
  std::vector<BYTE> bytes = Pattern(3 * page_ + 100);
  InstallFile(dir_.Write("image", bytes));
  kestrin_test::ExpectWindows(device_, bytes,
                              {
                                  {"start", 0},
                                  {"across a page boundary", ULONG(page_ - 8)},
                                  {"the last partial page", ULONG(3 * page_)},
                                  {"the last bytes", ULONG(3 * page_ + 90)},
                                  {"just past the end", ULONG(bytes.size())},
                                  {"a window past the end", ULONG(bytes.size() + kWindow)},
                                  {"top of the 32-bit space", 0xFFFFFFFF},
                              });
}

TEST_F(FileSourceTest, AFileLargerThan4GbIsWholeThroughTheWideRequestsAndWrapsThroughTheNarrow) {
  std::string path = dir_.Write("large", {'B', 'E', 'G'});
  ASSERT_EQ(truncate(path.c_str(), off_t{5} << 30), 0);  // sparse: reads 0 where unwritten
  std::vector<BYTE> marker = {'E', 'N', 'D'}, above = {'A', 'B', 'V'};
  Overwrite(path, 0xFFFFFFFD, marker);
  Overwrite(path, 0x100000000, above);
  InstallFile(path);
  std::vector<BYTE> expected(kWindow, 0);
  std::copy(marker.begin(), marker.end(), expected.begin() + 13);
  std::vector<BYTE> wide = expected, narrow = expected;
  std::copy(above.begin(), above.end(), wide.begin() + 16);
  std::copy_n("BEG", 3, narrow.begin() + 16);  // past the top the bytes at 0
  EXPECT_EQ(device_.ReadAt64(0xFFFFFFF0, kWindow), wide);
  EXPECT_EQ(device_.ReadAt(0xFFFFFFF0, kWindow), narrow);
  std::vector<BYTE> end(kWindow, 0xFF);
  std::fill_n(end.begin(), 0x10, 0);
  EXPECT_EQ(device_.ReadAt64((uint64_t{5} << 30) - 0x10, kWindow), end) << "past the file";
}

TEST_F(FileSourceTest, TheLastAddressIsTheFilesSizeRoundedUpToAWholeMbWithin16MbAnd2To52) {
  constexpr uint64_t kMb = 0x100000;
  struct Row {
    uint64_t size;  // of a sparse file: no disk
    ULONGLONG last;
  } rows[] = {
      {0, 0xFFFFFF},
      {16 * kMb, 0xFFFFFF},
      {16 * kMb + 1, 0x10FFFFF},
      {100 * kMb, 0x63FFFFF},
      {4096 * kMb, 0xFFFFFFFF},
      {4096 * kMb + 1, 0x1000FFFFF},
      {5120 * kMb, 0x13FFFFFFF},
      {uint64_t{1} << 40, 0xFFFFFFFFFF},
  };
  for (const Row& row : rows) {
    std::string path = dir_.Write("sized", {});
    ASSERT_EQ(truncate(path.c_str(), off_t(row.size)), 0);
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
    InstallFile(path);
    ULONGLONG last = 0;
    FARPTR unused = 0;
    EXPECT_EQ(device_.Request(kestrin::kFnLastAddress64, &last, &unused), NO_ERROR);
    EXPECT_EQ(last, row.last) << std::hex << row.size;
    ULONG narrow = 0x1234;
    const bool fits = row.last <= 0xFFFFFFFF;
    EXPECT_EQ(device_.Request(kestrin::kFnLastAddress, &narrow, &unused),
              fits ? NO_ERROR : ERROR_BUFFER_OVERFLOW)
        << std::hex << row.size;
    EXPECT_EQ(narrow, fits ? ULONG(row.last) : 0x1234u) << std::hex << row.size;
  }
}

// A sparse file of 16 GB that holds needles at 4 GB, across 12 GB and at its last byte;
// every other byte a hole. Its path, and the filesystem's block, the unit of its holes.
struct SparseFile {
  std::string path;
  uint64_t block = 0;
};
constexpr uint64_t kSparseBytes = uint64_t{16} << 30;
constexpr uint64_t kNeedles[] = {0x100000000, 0x2FFFFFFFC, kSparseBytes - 1};
SparseFile MakeSparseFile(const TempDir& dir) {
  SparseFile file{dir.Write("sparse", {}), 0};
  EXPECT_EQ(truncate(file.path.c_str(), off_t(kSparseBytes)), 0);
  int fd = open(file.path.c_str(), O_WRONLY);
  for (uint64_t at : kNeedles) {
    EXPECT_EQ(pwrite(fd, "QNDL", std::min<uint64_t>(4, kSparseBytes - at), off_t(at)),
              ssize_t(std::min<uint64_t>(4, kSparseBytes - at)));
  }
  struct stat st;
  fstat(fd, &st);
  file.block = uint64_t(st.st_blksize);
  close(fd);
  return file;
}

TEST_F(FileSourceTest, ASparseFilesHolesAreZerosNotStoredAsTheHostTellsOfThemNow) {
  const std::string missing = kestrin_test::SparseFilesMissing(dir_.path());
  if (!missing.empty()) GTEST_SKIP() << missing;
  const SparseFile file = MakeSparseFile(dir_);
  InstallFile(file.path);
  auto down = [&](uint64_t a) { return a / file.block * file.block; };
  auto up = [&](uint64_t a) { return (a + file.block - 1) / file.block * file.block; };
  kestrin_test::ExpectSpans(
      device_, {
                   {"a hole up to the first needle", 0x10, down(kNeedles[0]) - 0x10, 0x00},
                   {"the first needle", kNeedles[0], 0, 0},
                   {"the block after it", kNeedles[0] + 4, 0, 0},
                   {"the hole up to the needle across 12 GB", up(kNeedles[0] + 4),
                    down(kNeedles[1]) - up(kNeedles[0] + 4), 0x00},
                   {"past the needle across 12 GB", up(kNeedles[1] + 4),
                    down(kNeedles[2]) - up(kNeedles[1] + 4), 0x00},
                   {"the last byte", kNeedles[2], 0, 0},
                   {"past the file to the top", kSparseBytes, 0 - kSparseBytes, 0xFF},
               });
  for (uint64_t at : kNeedles) {
    std::vector<BYTE> expected(0x10, 0);
    std::fill(
        expected.begin() + 8 + static_cast<ptrdiff_t>(std::min<uint64_t>(8, kSparseBytes - at)),
        expected.end(), 0xFF);  // past the file's end
    std::copy_n("QNDL", std::min<uint64_t>(4, kSparseBytes - at), expected.begin() + 8);
    EXPECT_EQ(device_.ReadAt64(at - 8, 0x10), expected) << std::hex << at;
  }
  // A hole that the file's writer fills is data at once, without an update.
  const uint64_t filled = 0x200000000;
  Overwrite(file.path, filled, {1});
  const FARPTR ptr = device_.Map64(filled);
  BYTE fill = 0x5A;
  EXPECT_EQ(UnheldSpan(ptr, &fill), 0u) << "a hole filled";
  EXPECT_EQ(device_.Unmap64(filled, ptr), NO_ERROR);
}

// A case of its own because mmap refuses a length of zero: there is no file page to map behind the
// view.
TEST_F(FileSourceTest, AnEmptyFileReadsFFEverywhere) {
  InstallFile(dir_.Write("empty", {}));
  FARPTR ptr = device_.Map(0);
  EXPECT_EQ(Device::Read(ptr, kWindow), std::vector<BYTE>(kWindow, 0xFF));
}

TEST_F(FileSourceTest, AChangeMadeToTheFileShowsAtTheNextRefresh) {
  std::vector<BYTE> bytes = Pattern(2 * page_ + 50);
  std::string path = dir_.Write("live", bytes);
  InstallFile(path);
  FARPTR ptr = device_.Map(0);
  std::vector<BYTE> change = {0xDE, 0xAD, 0xBE, 0xEF};
  Overwrite(path, 10, change);              // in a whole page
  Overwrite(path, 2 * page_ + 20, change);  // in the last partial page
  std::copy(change.begin(), change.end(), bytes.begin() + 10);
  std::copy(change.begin(), change.end(), bytes.begin() + 2 * page_ + 20);
  // The window was mapped before the writes and is not mapped again, so the refresh has to reach
  // memory the client already holds.
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 0, kWindow));
}

TEST_F(FileSourceTest, AFileThatGrowsShowsItsNewBytesThroughLiveMappings) {
  std::string path = dir_.Write("growing", Pattern(100));
  InstallFile(path);
  FARPTR start = device_.Map(0);
  // At this point the file has 100 bytes, so this whole window lies past its end. It must turn
  // from 0xFF to file bytes through the same pointer once the file has grown.
  FARPTR later = device_.Map(ULONG(2 * page_));
  std::vector<BYTE> bytes = Pattern(3 * page_ + 7, 5);
  dir_.Write("growing", bytes);  // same file, written anew at a larger size
  Update();
  EXPECT_EQ(Device::Read(start, kWindow), Expected(bytes, 0, kWindow));
  EXPECT_EQ(Device::Read(later, kWindow), Expected(bytes, 2 * page_, kWindow));
}

TEST_F(FileSourceTest, PagesATruncationTookAwayReadFFEvenBeforeTheNextUpdate) {
  std::vector<BYTE> bytes = Pattern(4 * page_);
  std::string path = dir_.Write("shrinking", bytes);
  InstallFile(path);
  FARPTR ptr = device_.Map(0);
  FARPTR tail = device_.Map(ULONG(2 * page_));
  ASSERT_EQ(truncate(path.c_str(), off_t(page_)), 0);
  bytes.resize(page_);
  // Touching a mapped page that lies wholly past the file's end raises SIGBUS. With no update
  // since the truncation, the driver has to deal with that during the read itself and supply 0xFF.
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 0, kWindow)) << "before the update";
  EXPECT_EQ(Device::Read(tail, kWindow), Expected(bytes, 2 * page_, kWindow));
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 0, kWindow)) << "after the update";
  // A cut within a page raises no SIGBUS, because the kernel shows zeros from the file's end to
  // the end of that page. The 0xFF there has to come from the update, so this step is checked only
  // after one.
  ASSERT_EQ(truncate(path.c_str(), off_t(page_ / 2)), 0);
  bytes.resize(page_ / 2);
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 0, kWindow)) << "to half a page";
}

TEST_F(FileSourceTest, APageThatABriefTruncationTookAwayShowsItsBytesAgainAfterOneUpdate) {
  std::vector<BYTE> bytes = Pattern(4 * page_);
  std::string path = dir_.Write("brief", bytes);
  InstallFile(path);
  FARPTR ptr = device_.Map(ULONG(2 * page_));
  ASSERT_EQ(Device::Read(ptr, page_), Expected(bytes, 2 * page_, page_));
  ASSERT_EQ(truncate(path.c_str(), off_t(page_)), 0);
  // This read makes the driver replace the lost page with 0xFF. Without it the page would never
  // have been taken away, and the rest of the test would prove nothing.
  EXPECT_EQ(Device::Read(ptr, page_), std::vector<BYTE>(page_, 0xFF)) << "while truncated";
  // Back at its size with the same bytes, the same file, before any update saw it short.
  ASSERT_EQ(truncate(path.c_str(), off_t(4 * page_)), 0);
  // Growing the file back yields zeros from the second page on, so the original bytes are written
  // again. By the next update the size is again what it was at installation, so a comparison of
  // sizes alone would not show that the page needs restoring.
  Overwrite(path, page_, std::vector<BYTE>(bytes.begin() + page_, bytes.end()));
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 2 * page_, kWindow));
}

TEST_F(FileSourceTest, ARemovedFileStaysInViewUntilANewOneAppears) {
  std::vector<BYTE> bytes = Pattern(page_ + 10);
  std::string path = dir_.Write("removed", bytes);
  InstallFile(path);
  FARPTR ptr = device_.Map(0);
  // Unlinking removes only the name; the contents last as long as the file is open or mapped. With
  // nothing at the path, the update must keep the old view instead of blanking it.
  ASSERT_EQ(unlink(path.c_str()), 0);
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes, 0, kWindow));
  std::vector<BYTE> next = Pattern(2 * page_, 9);
  dir_.Write("removed", next);
  Update();
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(next, 0, kWindow));
}

TEST_F(FileSourceTest, AFileReplacedAtThePathIsFollowed) {
  std::string path = dir_.Write("replaced", Pattern(3 * page_));
  InstallFile(path);
  // Mapped once, one page in, and used for all the rows. The larger file fills the start of the
  // window, the smaller one leaves 30 bytes followed by 0xFF, and the empty one gives only 0xFF.
  FARPTR ptr = device_.Map(ULONG(page_));
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  } rows[] = {{"a larger file", Pattern(5 * page_ + 3, 1)},
              {"a smaller file", Pattern(page_ + 30, 2)},
              {"an empty file", {}}};
  for (const Row& row : rows) {
    std::string next = dir_.Write("next", row.bytes);
    // Renaming puts a different file at the path, unlike a write in place, so the driver must look
    // at the path again and not just at the file it has open.
    ASSERT_EQ(rename(next.c_str(), path.c_str()), 0) << row.name;
    Update();
    EXPECT_EQ(Device::Read(ptr, kWindow), Expected(row.bytes, page_, kWindow)) << row.name;
  }
}

TEST_F(FileSourceTest, TableRequestsFailAndMapTheViewsAddressAgain) {
  std::vector<BYTE> bytes = Pattern(0x3000);
  InstallFile(dir_.Write("image", bytes));
  // The address lies inside the 0x3000-byte image but not at the start of a page, so the offset
  // within the page has to be kept as well.
  kestrin_test::ExpectNoTablesAndTheAddressMappedAgain(device_, bytes, 0x1230);
}

TEST_F(FileSourceTest, AFileThatCannotBeOpenedGivesOneLine) {
  for (const kestrin_test::NotARegularFile& row : kestrin_test::NotRegularFiles(dir_)) {
    // Declared anew for each row, so a line left by an earlier refusal cannot satisfy the
    // comparison.
    std::string why;
    EXPECT_EQ(kestrin::FileSource::Open(row.path, &why), nullptr) << row.path;
    EXPECT_EQ(why, row.line);
  }
}

// A SIGBUS that is not the driver's still ends the process, as it would without the driver.
TEST_F(FileSourceTest, ABusErrorOutsideTheDriversMemoryIsNotSwallowed) {
  std::string path = dir_.Write("other", Pattern(2 * page_));
  InstallFile(path);
  // The statement runs in a child process that inherits the installed driver. It maps the same
  // file on its own, so the driver must tell its faults apart by address, not by file. With the
  // file cut to nothing, reading the second page raises SIGBUS, and volatile keeps the compiler
  // from dropping that read.
  EXPECT_DEATH(
      {
        int fd = open(path.c_str(), O_RDONLY);
        void* p = mmap(nullptr, 2 * page_, PROT_READ, MAP_SHARED, fd, 0);
        if (truncate(path.c_str(), 0) != 0) std::abort();
        std::printf("%d\n", static_cast<volatile BYTE*>(p)[page_]);
      },
      "");
}

}  // namespace

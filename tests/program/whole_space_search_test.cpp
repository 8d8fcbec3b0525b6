// The range search over a whole space through the real driver: a needle at 0xFFFFFFFF of
// a 5 GB file, needles past the holes of a 64 GB sparse file that holds 1 GB and what its
// searches leave resident, and the resident memory of a search over a core file that
// holds 64 MB of a 4 GB space, against the simulated PC's. Hostile cores, made by the
// small functions below: one cut short under a search (of one large segment, and of more
// segments than a host has mappings, out of the file's order), one page at the end of a
// terabyte, a million segments; and what a search of a large file or core leaves
// resident.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "device/range_search.h"
#include "fresh_program_state.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "tests/kestrin/core_headers.h"
#include "tests/kestrin/sparse_files.h"

namespace {

constexpr uint64_t kMb = 0x100000;
constexpr uint64_t kFourGb = uint64_t{1} << 32;

// A file of its own in the system's temporary directory, removed when the object goes.
class TempFile {
 public:
  TempFile() {
    path_ = (std::filesystem::temp_directory_path() / "quandrel-space-XXXXXX").string();
    int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0) << path_;
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Writes bytes at offset.
  void Write(uint64_t offset, const void* bytes, size_t length) const {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path_;
    EXPECT_EQ(pwrite(fd, bytes, length, static_cast<off_t>(offset)), ssize_t(length));
    close(fd);
  }
  // Makes the file size bytes long; what was never written reads 0 and takes no disk.
  void Resize(uint64_t size) const { ASSERT_EQ(truncate(path_.c_str(), off_t(size)), 0); }

 private:
  std::string path_;
};

// The process's resident memory in KB, VmRSS of /proc/self/status.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The page faults the process has taken, minor and major, as getrusage counts them.
long PageFaults() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

class WholeSpaceSearchTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { Stop(); }

  // Starts the platform with the driver installed as setting says, opened as the program
  // opens it, with the view mapped at 0.
  void Start(const std::string& setting) {
    std::string why;
    ASSERT_TRUE(kestrin::Install(setting.c_str(), &why)) << why;
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    viewState.lastAddress = QueryLastAddress();
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
    open_ = true;
  }
  // Closes the device and stops the platform, which removes the driver.
  void Stop() {
    if (open_) CloseMemoryDevice();
    open_ = false;
    os2::PlatformStop();
  }
  // Searches the space from start (0: the whole of it) for pattern; the address found, or
  // none.
  std::optional<PhysAddr> SearchSpace(const std::string& pattern, PhysAddr start = 0) {
    PhysAddr found = 0xDEAD;
    if (!SearchPhysRange(start, viewState.lastAddress,
                         reinterpret_cast<const BYTE*>(pattern.data()),
                         static_cast<SHORT>(pattern.size()), &found)) {
      return std::nullopt;
    }
    return found;
  }

  os2::VirtualClock clock_;
  bool open_ = false;
};

TEST_F(WholeSpaceSearchTest, AOneByteNeedleAtTheTopOfA5GbFileIsFound) {
  TempFile file;
  file.Resize(5 * 1024 * kMb);
  file.Write(0xFFFFFFFF, "\x4D", 1);
  Start("file:" + file.path());
  EXPECT_EQ(viewState.lastAddress, 0x13FFFFFFFu);
  EXPECT_EQ(SearchSpace("\x4D"), PhysAddr{0xFFFFFFFF});
}

TEST_F(WholeSpaceSearchTest, ASearchOf64GbHolding1GbFindsItsNeedlesPastTheHolesAndKeepsLittle) {
  const std::string missing =
      kestrin_test::SparseFilesMissing(std::filesystem::temp_directory_path().string());
  if (!missing.empty()) GTEST_SKIP() << missing;
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  constexpr uint64_t kSpace = uint64_t{64} << 30, kPiece = 16 * kMb, kGb = uint64_t{1} << 30;
  const std::string needle = "QUANDREL: NEEDLE";
  TempFile file;
  file.Resize(kSpace);
  // 16 MB of bytes at the start of each GB, 1 GB in all; a needle at the end of the last
  // of them and one at the top of the space.
  const std::vector<char> piece(kPiece, 0x5A);
  for (uint64_t at = 0; at < kSpace; at += kGb) file.Write(at, piece.data(), piece.size());
  const uint64_t last_piece_end = kSpace - kGb + kPiece;
  file.Write(last_piece_end - needle.size(), needle.data(), needle.size());
  file.Write(kSpace - needle.size(), needle.data(), needle.size());
  Start("file:" + file.path());
  EXPECT_EQ(viewState.lastAddress, kSpace - 1);
  EXPECT_EQ(SearchSpace(needle), PhysAddr{last_piece_end - needle.size()});
  EXPECT_EQ(SearchSpace(needle, last_piece_end), PhysAddr{kSpace - needle.size()});
  EXPECT_EQ(SearchSpace(std::string(16, '\0')), PhysAddr{kPiece}) << "in the first hole";
  // A search that reads what the space holds and passes over its holes takes at most a
  // fault for each page it holds (fewer where the host maps pages around a fault);
  // reading the holes too would take one for each of many times more.
  malloc_trim(0);
  const long before_kb = ResidentKb();
  const long before_faults = PageFaults();
  EXPECT_EQ(SearchSpace("QUANDREL: ABSENT"), std::nullopt);
  EXPECT_LE(PageFaults() - before_faults, 2 * static_cast<long>(kGb / getpagesize()))
      << "faults taken by the search";
  EXPECT_LE(ResidentKb() - before_kb, 24 * 1024) << "KB gained by the search";
}

using kestrin_test::CoreLoad;

// Where the loads of a core of count program headers may begin in its file: the page
// after its headers.
uint64_t FirstLoadOffset(size_t count) {
  return (kestrin_test::CoreHeaderBytes(count) + 0xFFF) & ~uint64_t{0xFFF};
}

// Writes into file, at once, the headers of a core whose PT_LOAD segments are the loads,
// and makes the file end with the last byte of a load; the loads' bytes are left
// unwritten (they read 0).
void WriteLoads(const TempFile& file, const std::vector<CoreLoad>& loads) {
  const std::vector<uint8_t> headers = kestrin_test::CoreHeaders(loads);
  uint64_t end = headers.size();
  for (const CoreLoad& load : loads) end = std::max(end, load.offset + load.bytes);
  file.Write(0, headers.data(), headers.size());
  file.Resize(end);
}

// Writes into file an ELF64 core of a machine not in long mode whose PT_LOAD segments
// hold loads[i].second bytes at physical address loads[i].first, one after another in the
// file; their bytes are left unwritten (they read 0).
void WriteCore(const TempFile& file, const std::vector<std::pair<uint64_t, uint64_t>>& loads) {
  std::vector<CoreLoad> laid;
  uint64_t offset = 0x480;  // as QEMU lays its segments out: not at a whole page
  for (const auto& [address, bytes] : loads) {
    laid.push_back({address, bytes, offset});
    offset += bytes;
  }
  WriteLoads(file, laid);
}

// What a source costs in resident memory is what the process gains from just before the
// driver is installed over it; a fresh viewer's memory is its own plus that.
TEST_F(WholeSpaceSearchTest, ACoreOf64MbIn4GbCostsNoMoreMemoryThanTheSimulatedPc) {
  // Large blocks are mapped and given back when freed, and the heap gives back what it
  // kept, so that what the heap held of earlier tests counts for neither source.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::string absent = "QUANDREL: ABSENT";
  malloc_trim(0);
  const long sim_base_kb = ResidentKb();
  Start("sim");
  ASSERT_EQ(SearchSpace(absent), std::nullopt);
  const long simulated_kb = ResidentKb() - sim_base_kb;
  Stop();

  TempFile dump;
  WriteCore(dump, {{0, 32 * kMb}, {kFourGb - 32 * kMb, 32 * kMb}});
  os2::PlatformStart(&clock_, nullptr);
  malloc_trim(0);
  const long core_base_kb = ResidentKb();
  Start("core:" + dump.path());
  EXPECT_EQ(viewState.lastAddress, 0xFFFFFFFFu);
  const long before_kb = ResidentKb() - core_base_kb;
  EXPECT_EQ(SearchSpace(absent), std::nullopt);
  const long after_kb = ResidentKb() - core_base_kb;
  EXPECT_LE(before_kb, simulated_kb + 64 * 1024) << "before the search, KB";
  EXPECT_LE(after_kb, simulated_kb + 64 * 1024) << "after the search, KB";
}


// The page of the dumps below, as x86 guests have it.
constexpr uint64_t kGuestPage = 0x1000;
// A pattern that no dump below holds: a byte of zeros, where a truncation left only 0xFF.
const std::string kZero(1, '\0');

// The loads of a core of count one-page segments that lie in the file in the reverse of
// their order in memory, a page apart: physical page i at the (count - 1 - i)-th of every
// other page after the headers.
std::vector<CoreLoad> ReversedPages(size_t count) {
  std::vector<CoreLoad> loads;
  const uint64_t first = FirstLoadOffset(count);
  for (size_t i = 0; i < count; ++i) {
    loads.push_back({i * kGuestPage, kGuestPage, first + 2 * (count - 1 - i) * kGuestPage});
  }
  return loads;
}

// The loads of a core of count one-byte segments whose bytes follow one another in the
// file: shown at every other address when apart, else one after another in memory too.
std::vector<CoreLoad> OneByteSegments(size_t count, bool apart) {
  std::vector<CoreLoad> loads;
  const uint64_t first = FirstLoadOffset(count);
  for (size_t i = 0; i < count; ++i) loads.push_back({apart ? 2 * i : i, 1, first + i});
  return loads;
}

TEST_F(WholeSpaceSearchTest, ACoreCutShortUnderASearchReadsFFAndKeepsNoMemoryForWhatItLost) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  TempFile dump;
  WriteCore(dump, {{0, 512 * kMb}});
  Start("core:" + dump.path());
  dump.Resize(kGuestPage);  // 0xB80 bytes of the segment are left, zeros
  malloc_trim(0);
  const long before_kb = ResidentKb();
  EXPECT_EQ(SearchSpace("\xFF"), PhysAddr{0xB80});
  EXPECT_EQ(SearchSpace(kZero, 0xB80), std::nullopt);
  EXPECT_LE(ResidentKb() - before_kb, 16 * 1024) << "KB gained by the searches";
}

// The guard patches what a truncation took away as it is read; however the segments lie
// in the file, the patches are few (the host has a bounded count of mappings: 65,530 on
// many), and the process goes on. It runs on its own, where a crash is a failure.
TEST_F(WholeSpaceSearchTest, ACoreOfMoreSegmentsThanTheHostHasMappingsCutUnderASearchGoesOn) {
  TempFile dump;
  WriteLoads(dump, ReversedPages(70000));
  Start("core:" + dump.path());
  EXPECT_EXIT(
      {
        dump.Resize(kGuestPage);
        const long before_kb = ResidentKb();
        const bool found = SearchSpace(kZero).has_value();
        const long grown_kb = ResidentKb() - before_kb;
        std::fprintf(stderr, "found: %d, resident: +%ld KB\n", found, grown_kb);
        std::exit(!found && grown_kb < 16 * 1024 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WholeSpaceSearchTest, ATerabyteFileHolding64MbCostsAboutWhatA64MbFileCosts) {
  const std::string missing =
      kestrin_test::SparseFilesMissing(std::filesystem::temp_directory_path().string());
  if (!missing.empty()) GTEST_SKIP() << missing;
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  constexpr uint64_t kTerabyte = uint64_t{1} << 40, kHeld = 64 * kMb;
  const std::vector<char> piece(kMb, 0x5A);
  TempFile small, large;
  for (uint64_t at = 0; at < kHeld; at += kMb) small.Write(at, piece.data(), piece.size());
  // The same 64 MB in 64 pieces, one every 16 GB.
  large.Resize(kTerabyte);
  for (uint64_t at = 0; at < kTerabyte; at += kTerabyte / 64) {
    large.Write(at, piece.data(), piece.size());
  }
  long kept_kb[2] = {0, 0};
  for (const TempFile* file : {&small, &large}) {
    Stop();
    os2::PlatformStart(&clock_, nullptr);
    malloc_trim(0);
    const long before_kb = ResidentKb();
    Start("file:" + file->path());
    EXPECT_EQ(SearchSpace("QUANDREL: ABSENT"), std::nullopt) << file->path();
    kept_kb[file == &large] = ResidentKb() - before_kb;
  }
  EXPECT_EQ(viewState.lastAddress, kTerabyte - 1);
  EXPECT_LE(kept_kb[1], kept_kb[0] + 4 * 1024)
      << "KB the open and a search of each keep: " << kept_kb[0] << " for 64 MB, " << kept_kb[1]
      << " for the terabyte that holds them";
}

TEST_F(WholeSpaceSearchTest, ACoreOfOnePageAtTheEndOfATerabyteCostsNoMemoryForTheFilesSize) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  constexpr uint64_t kTerabyte = uint64_t{1} << 40;
  TempFile dump;
  WriteLoads(dump, {{0, kGuestPage, kTerabyte - kGuestPage}});
  malloc_trim(0);
  const long before_kb = ResidentKb();
  Start("core:" + dump.path());
  EXPECT_EQ(SearchSpace("\x01"), std::nullopt);
  EXPECT_LE(ResidentKb() - before_kb, 8 * 1024) << "KB gained by the open and the search";
}

TEST_F(WholeSpaceSearchTest, ACoreKeepsAtMost48BytesASegmentAndSegmentsThatFollowOneAnotherAreOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine";
#endif
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  constexpr size_t kSegments = 1000000;
  struct Row {
    const char* name;
    bool apart;
    long most_kb;
  } rows[] = {
      {"apart in memory", true, static_cast<long>(48 * kSegments / 1024) + 8 * 1024},
      {"one after another", false, 8 * 1024},
  };
  for (const Row& row : rows) {
    TempFile dump;
    WriteLoads(dump, OneByteSegments(kSegments, row.apart));
    Stop();
    os2::PlatformStart(&clock_, nullptr);
    malloc_trim(0);
    const long before_kb = ResidentKb();
    Start("core:" + dump.path());
    // What the open keeps, not what its temporaries left in the heap: after other tests the
    // heap may hold their 16 MB freed but not given back.
    malloc_trim(0);
    EXPECT_LE(ResidentKb() - before_kb, row.most_kb) << row.name << ": KB gained by the open";
  }
}

TEST_F(WholeSpaceSearchTest, ASearchLeavesAtMostTwentyMbOfItsSourceResident) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  TempFile file, dump;
  file.Resize(512 * kMb);
  WriteCore(dump, {{0, 512 * kMb}});
  for (const std::string& setting : {"file:" + file.path(), "core:" + dump.path()}) {
    Stop();
    os2::PlatformStart(&clock_, nullptr);
    Start(setting);
    malloc_trim(0);
    const long before_kb = ResidentKb();
    EXPECT_EQ(SearchSpace("QUANDREL: ABSENT"), std::nullopt) << setting;
    EXPECT_LE(ResidentKb() - before_kb, 24 * 1024) << setting << ": KB gained by the search";
  }
}

}  // namespace

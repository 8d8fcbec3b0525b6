// The reference and the snapshots: the reference's windows, snapshots of the simulated PC
// and of a memory file that read back through core: as the source read, their names and
// files, and the failures that leave the reference as it was.
#include <gtest/gtest.h>
#include <os2.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "buffer_source.h"
#include "elf_core_builder.h"
#include "kestrin/core_source.h"
#include "kestrin/core_writer.h"
#include "kestrin/driver.h"
#include "kestrin/file_source.h"
#include "kestrin/kestrin.h"
#include "kestrin/simulated_pc.h"
#include "kestrin/snapshot_file.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using kestrin_test::Expected;
using kestrin_test::kWindow;
using kestrin_test::Pattern;
using kestrin_test::TempDir;

// The moment every snapshot of these tests is taken at: 2027-01-02 15:42:07.
std::tm TakenAt() {
  std::tm time{};
  // tm counts years from 1900 and months from 0, so month 0 is January.
  time.tm_year = 2027 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 2;
  time.tm_hour = 15;
  time.tm_min = 42;
  time.tm_sec = 7;
  return time;
}

// The stem is "sim" because the tests that expect this name give their source an empty name.
constexpr char kFirstName[] = "sim-2027-01-02T15-42-07.core";

// The device with the requests of the reference and of snapshots.
class ReferenceDevice : public kestrin_test::CpuDevice {
 public:
  // Maps a window of the reference at address; the request's result, the pointer in *ptr.
  USHORT MapReference(ULONGLONG address, FARPTR* ptr) {
    // The address goes in as the request's parameter and the pointer comes back as its data. The
    // reference has its own pair of map and unmap requests, apart from those for the view.
    return Ask(kestrin::kFnMapReference64, &address, ptr);
  }
  USHORT UnmapReference(ULONGLONG address, FARPTR ptr) {
    // The driver gets the address of this method's own copy of ptr, so the caller's pointer keeps
    // its value.
    return Ask(kestrin::kFnUnmapReference64, &address, &ptr);
  }
  // The n bytes of the reference at address, through a window mapped for the read.
  std::vector<BYTE> ReadReference(ULONGLONG address, size_t n) {
    // Mapping and unmapping for each read leaves no window behind, so calls can follow one another
    // at any address.
    FARPTR ptr = 0;
    EXPECT_EQ(MapReference(address, &ptr), NO_ERROR) << std::hex << address;
    std::vector<BYTE> bytes = Read(ptr, n);
    EXPECT_EQ(UnmapReference(address, ptr), NO_ERROR) << std::hex << address;
    return bytes;
  }
  kestrin::REFINFO Reference() {
    kestrin::REFINFO info;
    // Filled with 0x5A first, so a field the driver failed to write shows up as 0x5A5A instead of
    // passing for a zero.
    std::memset(&info, 0x5A, sizeof info);
    ULONG unused = 0;
    EXPECT_EQ(Ask(kestrin::kFnReferenceInfo, &unused, &info), NO_ERROR);
    return info;
  }
  // The types are spelled out because a bare nullptr gives the template nothing to deduce them
  // from.
  USHORT Begin() { return Ask<void, void>(kestrin::kFnBeginSnapshot, nullptr, nullptr); }
  USHORT Progress(kestrin::SNAPINFO* info) {
    ULONG unused = 0;
    return Ask(kestrin::kFnSnapshotProgress, &unused, info);
  }
  // Asks the snapshot's progress until it no longer runs (at most polls times); the
  // percents seen while it ran, and its last answer in *info.
  std::vector<USHORT> Finish(kestrin::SNAPINFO* info, USHORT* rc, int polls = 100) {
    // Asking for progress is also what moves the snapshot on, a step at a time, so this loop does
    // the writing as well as the waiting. The answer that ends it is not added to the list. If the
    // polls run out, info still says RUNNING and the caller's check of the state fails.
    std::vector<USHORT> running;
    for (int i = 0; i < polls; ++i) {
      *rc = Progress(info);
      if (info->state != kestrin::SNAPSHOT_RUNNING) break;
      running.push_back(info->percent);
    }
    return running;
  }
};

// The snapshots in dir, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted to be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a whole file.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SetUp installs no driver: a test calls Install with its own sources, or builds a Driver itself.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    // Closed while the platform is still running.
    device_.Close();
    os2::PlatformStop();
  }

  // Installs the driver over source, named name, with reference (when there) named
  // reference_name and snapshots into dir (snapshots_ unless given), and opens it.
  void Install(std::unique_ptr<kestrin::MemorySource> source, const std::string& name,
               std::unique_ptr<kestrin::MemorySource> reference = nullptr,
               const std::string& reference_name = "", const std::string& dir = "") {
    kestrin::Comparison comparison;
    comparison.reference = std::move(reference);
    comparison.reference_name = reference_name;
    // The default directory is not created here, so the first snapshot has to make it.
    comparison.snapshot_dir = dir.empty() ? snapshots_.Path("snaps") : dir;
    // A clock that stands still makes the file names predictable, and makes snapshots of one test
    // collide on purpose.
    comparison.local_time = TakenAt;
    kestrin::InstallSource(std::move(source), name, std::move(comparison));
    // A fatal failure in a helper returns from the helper alone; the test that called it goes on.
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }

  // Checks that the reference reads as the space shown, window by window up to last:
  // the same bytes and the same holes.
  void ExpectReferenceIsTheSpace(ULONGLONG last) {
    for (ULONGLONG at = 0; at < last; at += kWindow) {
      FARPTR view = device_.Map64(at);
      FARPTR reference = 0;
      ASSERT_EQ(device_.MapReference(at, &reference), NO_ERROR) << std::hex << at;
      // Fatal, so the comparison stops at the first window that differs instead of printing each
      // one after it.
      ASSERT_EQ(ReferenceDevice::Read(reference, kWindow), ReferenceDevice::Read(view, kWindow))
          << std::hex << at;
      // A hole also reads as some byte value, so equal bytes do not prove equal holes; the length
      // of the unheld run at the window's start is compared as well.
      EXPECT_EQ(UnheldRun(reference, kWindow), UnheldRun(view, kWindow)) << std::hex << at;
      // Both windows are given back in each round, so mappings do not pile up over a long range.
      EXPECT_EQ(device_.UnmapReference(at, reference), NO_ERROR);
      EXPECT_EQ(device_.Unmap64(at, view), NO_ERROR);
    }
  }

  os2::VirtualClock clock_;
  TempDir snapshots_;
  ReferenceDevice device_;
};

TEST(SnapshotNames, AreTheStemTheLocalTimeAndACountFromTheSecondOn) {
  // A count of 1 leaves no mark in the name; 2 is the first to be written. The time uses dashes in
  // file names, while SnapshotClock keeps the colons.
  EXPECT_EQ(kestrin::SnapshotName("qmp.sock", TakenAt(), 1), "qmp.sock-2027-01-02T15-42-07.core");
  EXPECT_EQ(kestrin::SnapshotName("qmp.sock", TakenAt(), 2), "qmp.sock-2027-01-02T15-42-07-2.core");
  EXPECT_EQ(kestrin::SnapshotName("qmp.sock", TakenAt(), 3), "qmp.sock-2027-01-02T15-42-07-3.core");
  EXPECT_EQ(kestrin::SnapshotClock(TakenAt()), "15:42:07");
}

TEST(SnapshotNames, TheStemIsTheSourcesNameAfterItsPrefix) {
  // The stem is what follows the colon, or the whole name without one. It does not come out empty:
  // no name at all gives "sim", and a prefix with nothing after it gives "snapshot".
  const struct {
    const char* source_name;
    const char* stem;
  } rows[] = {{"qemu:qmp.sock", "qmp.sock"}, {"file:guest.ram", "guest.ram"},
              {"core:a.core", "a.core"},     {"", "sim"},
              {"devmem", "devmem"},          {"file:", "snapshot"}};
  for (const auto& row : rows) {
    EXPECT_EQ(kestrin::SnapshotStem(row.source_name), row.stem) << row.source_name;
  }
}

TEST(SnapshotNames, TheDirectoryIsTheSettingsElseTheUsersStateDirectory) {
  // The setting wins and is used as it stands, with no subdirectory added. An empty value counts
  // as unset, and a relative XDG_STATE_HOME is passed over for the home directory, as the XDG
  // rules have it. With nothing to go on the result is empty.
  const struct {
    const char* setting;
    const char* xdg_state_home;
    const char* home;
    const char* directory;
  } rows[] = {
      {"/snaps", "/state", "/home/u", "/snaps"},
      {nullptr, "/state", "/home/u", "/state/quandrel"},
      {"", "/state", "/home/u", "/state/quandrel"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/state/quandrel"},
      {nullptr, "", "/home/u", "/home/u/.local/state/quandrel"},
      {nullptr, "relative", "/home/u", "/home/u/.local/state/quandrel"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kestrin::SnapshotDirectory(row.setting, row.xdg_state_home, row.home),
              row.directory)
        << (row.setting ? row.setting : "-") << " " << (row.xdg_state_home ? row.xdg_state_home : "-");
  }
}

TEST(HeldRuns, AFlatSourcesRunEndsWhereItsBytesDoNotAtItsTail) {
  const kestrin::BufferSource source(Pattern(0x23456));
  // The range asked about reaches 16 MB, far past the bytes, yet the run stops at 0x23456, where
  // they end.
  EXPECT_EQ(kestrin::HeldRuns(source, 0x1000000),
            (std::vector<kestrin::HeldRun>{{0, 0x23456, false}}));
}

TEST(HeldRuns, ADumpsSegmentsAreRunsItsZerosRunsOfTheirOwnAndItsHolesLeftOut) {
  TempDir dir;
  kestrin_test::CoreLayout layout;
  // The first segment takes 0x3000 bytes of memory but has 0x2000 in the file, so its last 0x1000
  // become a run marked as zeros. The segments at 0x8000 and 0x9000 touch and join into one run of
  // 0x1800. The gap from 0x4000 to 0x8000 gives no run, and the last segment lies above 4 GB to
  // exercise 64-bit addresses.
  layout.parts = {{PT_LOAD, 0x1000, 0x3000, Pattern(0x2000)},
                  {PT_LOAD, 0x8000, 0x1000, Pattern(0x1000, 1)},
                  {PT_LOAD, 0x9000, 0x800, Pattern(0x800, 2)},
                  {PT_LOAD, 0x100000000, 0x10000, Pattern(0x10000, 3)}};
  const std::string path = dir.Write("dump.core", kestrin_test::Build(layout).file);
  std::string why;
  const std::unique_ptr<kestrin::CoreSource> core = kestrin::CoreSource::Open(path, &why);
  ASSERT_TRUE(core) << why;
  // LastAddress is the last address itself, so one more is the end of the range.
  EXPECT_EQ(kestrin::HeldRuns(*core, core->LastAddress() + 1),
            (std::vector<kestrin::HeldRun>{{0x1000, 0x2000, false},
                                           {0x3000, 0x1000, true},
                                           {0x8000, 0x1800, false},
                                           {0x100000000, 0x10000, false}}));
}

TEST_F(SnapshotTest, TheReferencesWindowsShowItsBytesAndItsHoles) {
  const std::vector<BYTE> reference = Pattern(0x34567, 3);
  Install(std::make_unique<kestrin::BufferSource>(Pattern(0x23456)), "file:view.img",
          std::make_unique<kestrin::BufferSource>(reference), "core:before.core");
  // A window at the start, one at an odd address, one with 0x100 bytes before the end and the rest
  // past it, one starting exactly at the end, and one far beyond it.
  for (ULONGLONG at : {0x0ull, 0x1234ull, 0x34567ull - 0x100, 0x34567ull, 0xFFFF0000ull}) {
    EXPECT_EQ(device_.ReadReference(at, kWindow), Expected(reference, at, kWindow)) << std::hex << at;
  }
  FARPTR ptr = 0;
  ASSERT_EQ(device_.MapReference(0x30000, &ptr), NO_ERROR);
  EXPECT_EQ(UnheldRun(ptr, kWindow), 0u);
  // The window starts at 0x30000 and the reference ends at 0x34567, so from offset 0x4567 to the
  // window's end nothing is held. UnheldRun counts from the pointer it is given, which is why the
  // window's start gives 0.
  EXPECT_EQ(UnheldRun(MAKEP(SELECTOROF(ptr), 0x4567), kWindow - 0x4567), kWindow - 0x4567)
      << "past the reference's end";
  // Each unmap request refuses the other kind's pointer and leaves the mapping in place, as the
  // right request succeeding afterwards shows.
  EXPECT_EQ(device_.Unmap64(0x30000, ptr), ERROR_INVALID_PARAMETER) << "not the view's mapping";
  EXPECT_EQ(device_.UnmapReference(0x30000, ptr), NO_ERROR);
  const FARPTR view = device_.Map64(0x1000);
  EXPECT_EQ(device_.UnmapReference(0x1000, view), ERROR_INVALID_PARAMETER) << "the view's mapping";
  EXPECT_EQ(device_.Unmap64(0x1000, view), NO_ERROR);
  const kestrin::REFINFO info = device_.Reference();
  EXPECT_EQ(info.set, 1);
  EXPECT_STREQ(info.name, "core:before.core");
  // The last address is that of the 16 MB space, not of the last byte held, which is 0x34566.
  EXPECT_EQ(info.last, 0xFFFFFFu);
}

TEST_F(SnapshotTest, WithoutAReferenceItsWindowsAreNotFound) {
  Install(std::make_unique<kestrin::BufferSource>(Pattern(0x1000)), "file:view.img");
  // Starts out nonzero so that the check below proves the failed request cleared it.
  FARPTR ptr = 0x12345678;
  EXPECT_EQ(device_.MapReference(0x1000, &ptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ptr, 0u);
  EXPECT_EQ(device_.UnmapReference(0x1000, 0x12340000), ERROR_FILE_NOT_FOUND);
  const kestrin::REFINFO info = device_.Reference();
  EXPECT_EQ(info.set, 0);
  EXPECT_STREQ(info.name, "");
  kestrin::SNAPINFO progress;
  // Asking for progress before any snapshot is not an error; the state alone says there was none.
  EXPECT_EQ(device_.Progress(&progress), NO_ERROR);
  EXPECT_EQ(progress.state, kestrin::SNAPSHOT_NONE);
}

TEST_F(SnapshotTest, TheReferenceFollowsItsSourceAtEachUpdate) {
  auto reference = std::make_unique<kestrin::BufferSource>(Pattern(0x20000, 3));
  // Taken before the source is moved into the driver, which then owns it; the pointer lets the
  // test change the bytes underneath.
  kestrin::BufferSource* moved = reference.get();
  Install(std::make_unique<kestrin::BufferSource>(Pattern(0x1000)), "", std::move(reference), "x");
  FARPTR ptr = 0;
  ASSERT_EQ(device_.MapReference(0x100, &ptr), NO_ERROR);
  const std::vector<BYTE> replaced = Pattern(0x20000, 5);
  moved->Replace(replaced);
  os2::DevUpdateAll(clock_.NowMs());
  // Read through the window mapped before the change, so an update has to refresh live windows and
  // not just new ones.
  EXPECT_EQ(ReferenceDevice::Read(ptr, kWindow), Expected(replaced, 0x100, kWindow));
  EXPECT_EQ(device_.UnmapReference(0x100, ptr), NO_ERROR);
}

TEST_F(SnapshotTest, ASnapshotOfTheSimulatedPcBecomesTheReferenceAndReadsAsThePcDid) {
  Install(std::make_unique<kestrin::SimulatedPc>(), "");
  ASSERT_EQ(device_.Begin(), NO_ERROR);
  kestrin::SNAPINFO info{};
  USHORT rc = 0;
  device_.Finish(&info, &rc);
  ASSERT_EQ(rc, NO_ERROR);
  EXPECT_EQ(info.state, kestrin::SNAPSHOT_DONE);
  // Done means 100 percent and equal byte counts; the percents seen on the way stay below 100.
  EXPECT_EQ(info.percent, 100);
  EXPECT_EQ(info.doneBytes, info.totalBytes);
  const kestrin::REFINFO reference = device_.Reference();
  EXPECT_EQ(reference.set, 1);
  // A snapshot used as the reference goes by the time it was taken, not by its file's name.
  EXPECT_STREQ(reference.name, "15:42:07");
  EXPECT_EQ(FilesIn(snapshots_.Path("snaps")), std::vector<std::string>{kFirstName});
  struct stat st;
  ASSERT_EQ(stat(snapshots_.Path(std::string("snaps/") + kFirstName).c_str(), &st), 0);
  // Memory contents are for their owner alone. The mask 07777 takes in the set-id and sticky bits
  // too, so the whole mode has to match.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(snapshots_.Path("snaps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "the directory made for them";
  // The clock has not moved since the snapshot, so the simulated PC still holds what was written.
  // 0x1000000 is its whole 16 MB.
  ExpectReferenceIsTheSpace(0x1000000);
}

TEST_F(SnapshotTest, ASnapshotOfAFileIsWrittenInStepsAndReadsAsTheFileDid) {
  // Past two steps' worth, its last MB partly held, and 2 MB of zeros it never wrote (a
  // hole of the file where its filesystem keeps them).
  constexpr size_t kBytes = (2 * kestrin::kSnapshotStepBytes) + 0x12345;
  constexpr size_t kHoleAt = 0x300000, kHoleEnd = 0x500000;
  std::vector<BYTE> bytes = Pattern(kBytes, 9);
  std::fill(bytes.begin() + kHoleAt, bytes.begin() + kHoleEnd, 0);
  const std::string path = snapshots_.Path("guest.ram");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The two writes leave the range between them untouched, and a file reads as zeros there.
  ASSERT_EQ(pwrite(fd, bytes.data(), kHoleAt, 0), ssize_t(kHoleAt));
  ASSERT_EQ(pwrite(fd, bytes.data() + kHoleEnd, kBytes - kHoleEnd, kHoleEnd),
            ssize_t(kBytes - kHoleEnd));
  close(fd);
  std::string why;
  std::unique_ptr<kestrin::FileSource> source = kestrin::FileSource::Open(path, &why);
  ASSERT_TRUE(source) << why;
  Install(std::move(source), "file:guest.ram");
  ASSERT_EQ(device_.Begin(), NO_ERROR);
  // A second request while one runs is turned down and does not disturb the first, which goes on
  // to finish below.
  EXPECT_EQ(device_.Begin(), ERROR_NOT_READY) << "one at a time";
  kestrin::SNAPINFO info{};
  USHORT rc = 0;
  const std::vector<USHORT> running = device_.Finish(&info, &rc);
  ASSERT_EQ(rc, NO_ERROR);
  EXPECT_EQ(info.state, kestrin::SNAPSHOT_DONE);
  EXPECT_GE(running.size(), 1u);
  // Writing T bytes in steps of S takes T / S polls, rounded up, and the last one answers DONE,
  // which leaves (T - 1) / S still running. For exactly 32 MB that is two polls and one running
  // answer. It is worked out from totalBytes rather than kBytes, so it holds whether or not the
  // hole is counted.
  EXPECT_EQ(running.size(), (info.totalBytes - 1) / kestrin::kSnapshotStepBytes) << "16 MB a step";
  for (USHORT percent : running) {
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 100);
  }
  EXPECT_EQ(FilesIn(snapshots_.Path("snaps")),
            std::vector<std::string>{"guest.ram-2027-01-02T15-42-07.core"});
  // 48 MB goes well past the file's end at a little over 32 MB, so the empty space after it is
  // compared too.
  ExpectReferenceIsTheSpace(0x3000000);
}

TEST_F(SnapshotTest, SnapshotsInTheSameSecondAreCountedOn) {
  Install(std::make_unique<kestrin::BufferSource>(Pattern(0x3000)), "qemu:qmp.sock");
  // The fixed clock gives all three the same second, so the second and third have to find a free
  // name.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(device_.Begin(), NO_ERROR) << i;
    kestrin::SNAPINFO info{};
    USHORT rc = 0;
    device_.Finish(&info, &rc);
    EXPECT_EQ(info.state, kestrin::SNAPSHOT_DONE) << i;
  }
  // In sorted order the plain name comes last, because '-' sorts before '.'.
  EXPECT_EQ(FilesIn(snapshots_.Path("snaps")),
            (std::vector<std::string>{"qmp.sock-2027-01-02T15-42-07-2.core",
                                      "qmp.sock-2027-01-02T15-42-07-3.core",
                                      "qmp.sock-2027-01-02T15-42-07.core"}));
}

TEST_F(SnapshotTest, WhatIsAlreadyAtANameIsNeverOpened) {
  const std::string dir = snapshots_.Path("planted");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string at_name = dir + "/" + kFirstName;
  const std::string target = snapshots_.Write("target", {'k', 'e', 'p', 't'});
  const std::string missing = snapshots_.Path("missing");
  const struct {
    const char* name;
    bool link;
    std::string points_to;
  } rows[] = {{"a file", false, ""}, {"a link to a file", true, target},
              {"a link to nothing", true, missing}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty directory, so the counted name of one round cannot affect the
    // next. Removing a link does not remove what it points to, so target lives through all the
    // rows.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    if (row.link) {
      ASSERT_EQ(symlink(row.points_to.c_str(), at_name.c_str()), 0);
    } else {
      std::ofstream(at_name) << "planted";
    }
    // A Driver built here instead of an installed one gives each row a fresh start. It has no
    // reference, and the fixed clock makes it try the planted name first.
    kestrin::Driver driver(std::make_unique<kestrin::BufferSource>(Pattern(0x1000)), "", std::nullopt,
                           {nullptr, "", dir, TakenAt});
    ASSERT_EQ(driver.Open(), NO_ERROR);
    ASSERT_EQ(driver.IOCtl(kestrin::kCategory, kestrin::kFnBeginSnapshot, nullptr, nullptr),
              NO_ERROR);
    kestrin::SNAPINFO info{};
    // One request is enough to finish, since 0x1000 bytes fit in a single step.
    EXPECT_EQ(driver.IOCtl(kestrin::kCategory, kestrin::kFnSnapshotProgress, nullptr, &info),
              NO_ERROR);
    EXPECT_EQ(info.state, kestrin::SNAPSHOT_DONE);
    driver.Close();
    // The snapshot moves on to the next count instead of failing or writing over what it found.
    EXPECT_TRUE(std::filesystem::exists(dir + "/sim-2027-01-02T15-42-07-2.core"));
    EXPECT_EQ(Contents(target), "kept");
    // Creating a file through the dangling link would have made this one appear.
    EXPECT_FALSE(std::filesystem::exists(missing));
    if (!row.link) {
      EXPECT_EQ(Contents(at_name), "planted");
    }
  }
}

TEST_F(SnapshotTest, AFailedSnapshotRemovesItsFileTellsWhyAndKeepsTheReference) {
  const std::string not_a_directory = snapshots_.Write("plain", {'x'});
  const std::string read_only = snapshots_.Path("read-only");
  ASSERT_EQ(mkdir(read_only.c_str(), 0500), 0);
  const std::string limited = snapshots_.Path("limited");
  // The first two rows fail when the file is to be created, so the begin request reports it. The
  // third creates its file and fails while writing, so the error comes from the progress request.
  const struct {
    const char* name;
    std::string dir;
    bool at_begin;
    bool needs_a_user;  // a directory's mode does not bind root
    rlim_t file_limit;  // the process's file size limit while it is written (0: none)
  } rows[] = {
      {"a directory under a plain file", not_a_directory + "/snaps", true, false, 0},
      {"a read-only directory", read_only, true, true, 0},
      {"a file that cannot grow", limited, false, false, 0x100000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Root may write to a read-only directory, so the row would not fail as it has to.
    if (row.needs_a_user && geteuid() == 0) continue;
    const std::vector<BYTE> reference = Pattern(0x2000, 4);
    kestrin::Driver driver(std::make_unique<kestrin::SimulatedPc>(), "", std::nullopt,
                           {std::make_unique<kestrin::BufferSource>(reference), "core:before.core",
                            row.dir, TakenAt});
    ASSERT_EQ(driver.Open(), NO_ERROR);
    // The capture spans both requests, because the message may come from either one.
    testing::internal::CaptureStderr();
    const USHORT begun =
        driver.IOCtl(kestrin::kCategory, kestrin::kFnBeginSnapshot, nullptr, nullptr);
    kestrin::SNAPINFO info{};
    USHORT progress = NO_ERROR;
    if (!row.at_begin) {
      EXPECT_EQ(begun, NO_ERROR);
      rlimit old_limit;
      getrlimit(RLIMIT_FSIZE, &old_limit);
      // Only the soft limit is lowered, so the process can raise it again afterwards without
      // special rights.
      rlimit limit = old_limit;
      limit.rlim_cur = row.file_limit;
      // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
      // the write fail with an error the driver can report.
      sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
      // Set after the snapshot has begun and put back right after the one progress request, so
      // that other files the tests write are not held to it.
      setrlimit(RLIMIT_FSIZE, &limit);
      progress = driver.IOCtl(kestrin::kCategory, kestrin::kFnSnapshotProgress, nullptr, &info);
      setrlimit(RLIMIT_FSIZE, &old_limit);
      signal(SIGXFSZ, old_handler);
    } else {
      EXPECT_EQ(begun, ERROR_WRITE_FAULT);
      // The failure is remembered: asking for progress later gives the same error and the FAILED
      // state.
      progress = driver.IOCtl(kestrin::kCategory, kestrin::kFnSnapshotProgress, nullptr, &info);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(progress, ERROR_WRITE_FAULT);
    EXPECT_EQ(info.state, kestrin::SNAPSHOT_FAILED);
    EXPECT_TRUE(said.starts_with("KESTRIN: snapshot failed: ")) << said;
    // One line in all, even where both requests returned the error.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The first row's directory was never made, and listing a missing directory would throw.
    if (std::filesystem::is_directory(row.dir)) {
      EXPECT_EQ(FilesIn(row.dir), std::vector<std::string>{}) << "the partial file removed";
    }
    kestrin::REFINFO kept{};
    ULONG unused = 0;
    ASSERT_EQ(driver.IOCtl(kestrin::kCategory, kestrin::kFnReferenceInfo, &unused, &kept),
              NO_ERROR);
    EXPECT_STREQ(kept.name, "core:before.core");
    driver.Close();
  }
}

TEST_F(SnapshotTest, ASnapshotThatIsNotDoneWhenTheDriverGoesLeavesNoFile) {
  const std::string dir = snapshots_.Path("snaps");
  {
    // The 0x1000 bytes past one step's worth keep the snapshot unfinished after a single progress
    // request.
    kestrin::Driver driver(
        std::make_unique<kestrin::BufferSource>(Pattern(kestrin::kSnapshotStepBytes + 0x1000)),
        "", std::nullopt, {nullptr, "", dir, TakenAt});
    ASSERT_EQ(driver.IOCtl(kestrin::kCategory, kestrin::kFnBeginSnapshot, nullptr, nullptr),
              NO_ERROR);
    kestrin::SNAPINFO info{};
    ASSERT_EQ(driver.IOCtl(kestrin::kCategory, kestrin::kFnSnapshotProgress, nullptr, &info),
              NO_ERROR);
    ASSERT_EQ(info.state, kestrin::SNAPSHOT_RUNNING);
    // While it is being written the file already has its final name, so a leftover would look like
    // a finished snapshot.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{kFirstName});
  }
  // The driver went out of scope at the end of the block above, and its destruction has to remove
  // the file.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
}

TEST_F(SnapshotTest, ALiveReferenceWindowShowsTheSnapshotOnceItIsDone) {
  const std::vector<BYTE> view = Pattern(0x30000, 1);
  Install(std::make_unique<kestrin::BufferSource>(view), "file:view.img",
          std::make_unique<kestrin::BufferSource>(Pattern(0x30000, 2)), "core:before.core");
  FARPTR ptr = 0;
  // Mapped before the snapshot and not mapped again, so the same pointer has to show the new
  // reference. The two patterns differ, so stale bytes would be noticed.
  ASSERT_EQ(device_.MapReference(0x2F000, &ptr), NO_ERROR);
  ASSERT_EQ(device_.Begin(), NO_ERROR);
  kestrin::SNAPINFO info{};
  USHORT rc = 0;
  device_.Finish(&info, &rc);
  ASSERT_EQ(info.state, kestrin::SNAPSHOT_DONE);
  EXPECT_EQ(ReferenceDevice::Read(ptr, kWindow), Expected(view, 0x2F000, kWindow));
  // The view ends at 0x30000, which is 0x1000 bytes into the window; nothing is held after that.
  EXPECT_EQ(UnheldRun(MAKEP(SELECTOROF(ptr), 0x1000), kWindow - 0x1000), kWindow - 0x1000)
      << "past the snapshot's end";
  EXPECT_EQ(device_.UnmapReference(0x2F000, ptr), NO_ERROR);
  EXPECT_STREQ(device_.Reference().name, "15:42:07");
}

TEST_F(SnapshotTest, TheReferenceSettingOpensASourceOfTheSourcesForms) {
  const std::string image = snapshots_.Write("ref.img", Pattern(0x1000, 6));
  // No setting and "none" both install without a reference. A file is shown by its last path
  // component after the prefix, not by its whole path.
  const struct {
    std::string against;
    bool installs;
    USHORT set;
    const char* name;
  } rows[] = {
      {"", true, 0, ""},
      {"none", true, 0, ""},
      {"sim", true, 1, "sim"},
      {"file:" + image, true, 1, "file:ref.img"},
      {"core:" + snapshots_.Path("missing.core"), false, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.against);
    std::string why;
    ASSERT_EQ(kestrin::InstallWith("sim", nullptr, nullptr, &why, row.against.c_str(), ""),
              row.installs)
        << why;
    // A reference that cannot be opened fails the whole install instead of going on without one,
    // and the reason names the setting as it was given.
    if (!row.installs) {
      EXPECT_TRUE(why.starts_with("KESTRIN: the reference " + row.against + ": cannot open")) << why;
      continue;
    }
    // A device of its own for each row, closed before the next row installs the driver again.
    ReferenceDevice device;
    ASSERT_EQ(device.Open(), NO_ERROR);
    const kestrin::REFINFO info = device.Reference();
    EXPECT_EQ(info.set, row.set);
    EXPECT_STREQ(info.name, row.name);
    device.Close();
  }
}

}  // namespace

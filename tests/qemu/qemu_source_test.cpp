// The QEMU source against fake QEMUs: the device window's copy, asked for without waiting,
// read only from a regular file, and fetched before a map into it answers; QEMU's changing
// errors kept within bounds; a QEMU that comes back while it starts; the private
// directories that ended processes left.
#include "kestrin/qemu_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "driver_device.h"
#include "fake_peer.h"
#include "source_updates.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "tests/terminal_owning_screen.h"

namespace {

using kestrin::QemuSource;
using qemu_test::FakeGuest;
using qemu_test::FakePeer;
using qemu_test::FakeQemu;
using qemu_test::OpenOver;
using qemu_test::kScreenMapped;
using qemu_test::UpdateUntil;

// The guest's RAM size.
constexpr uint64_t kGuestBytes = 1 << 20;

// A fake QEMU's guest with its RAM in the file at ram_path.
FakeGuest Guest(const std::string& ram_path) {
  return {.mem_path = ram_path, .ram_bytes = kGuestBytes};
}

// The byte the source holds at the start of the text screen; 0xFF where it holds none.
BYTE ScreenByte(const QemuSource& source) {
  const BYTE* at = source.RunAt(0xB8000).bytes;
  return at ? *at : 0xFF;
}

// Writes size bytes of 'A' to a file at path.
void WriteAs(const std::string& path, uint64_t size) {
  std::ofstream(path) << std::string(size, 'A');
}

TEST(QemuSource, TheDeviceWindowIsReadOnlyFromARegularFileThatQemuLeaves) {
  struct Case {
    const char* name;
    void (*leave)(const std::string& path, const std::string& elsewhere, uint64_t size);
    BYTE byte;           // at the start of the screen
    const char* report;  // "" for none
  };
  const Case cases[] = {
      {"a regular file",
       [](const std::string& path, const std::string&, uint64_t size) { WriteAs(path, size); },
       'A', ""},
      {"a link to a regular file",
       [](const std::string& path, const std::string& elsewhere, uint64_t size) {
         WriteAs(elsewhere, size);
         symlink(elsewhere.c_str(), path.c_str());
       },
       0xFF, "Too many levels of symbolic links"},
      {"a FIFO",
       [](const std::string& path, const std::string&, uint64_t) { mkfifo(path.c_str(), 0600); },
       0xFF, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qemu_test::FakeRamFile ram(kGuestBytes);
    std::atomic<int> answered{0};
    FakeGuest guest = Guest(ram.path());
    const std::string elsewhere = ram.path() + ".elsewhere";
    guest.pmemsave = [&](const nlohmann::json& request) {
      c.leave(request["arguments"]["filename"], elsewhere, request["arguments"]["size"]);
      ++answered;
      return "\"return\": {}";
    };
    FakePeer peer(FakeQemu(guest));
    std::unique_ptr<QemuSource> source = OpenOver(peer.path());
    ASSERT_TRUE(source);
    uint64_t now_ms = 0;
    ::testing::internal::CaptureStderr();
    // The second fetch is asked for once the first has been taken in.
    EXPECT_TRUE(
        UpdateUntil(*source, &now_ms, kestrin::kDeviceRefreshMs, [&] { return answered >= 2; }));
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ScreenByte(*source), c.byte);
    if (*c.report) {
      EXPECT_NE(reported.find(c.report), std::string::npos) << reported;
    } else {
      EXPECT_EQ(reported, "");
    }
  }
}

TEST(QemuSource, TheDeviceWindowIsAskedForWithoutWaitingForQemu) {
  // QEMU answers a pmemsave only once the source has been updated kUpdatesFirst times
  // after asking: a source that waited for the answer would wait until the request ran out
  // of time and its connection ended.
  constexpr int kUpdatesFirst = 3;
  qemu_test::FakeRamFile ram(kGuestBytes);
  FakeGuest guest = Guest(ram.path());
  std::mutex mutex;
  std::condition_variable changed;
  int updates_since_asked = -1;  // -1 until QEMU is asked
  guest.pmemsave = [&](const nlohmann::json& request) {
    std::unique_lock<std::mutex> lock(mutex);
    updates_since_asked = 0;
    changed.notify_all();
    if (changed.wait_for(lock, std::chrono::seconds(10),
                         [&] { return updates_since_asked >= kUpdatesFirst; })) {
      WriteAs(request["arguments"]["filename"], request["arguments"]["size"]);
    }
    return "\"return\": {}";
  };
  std::atomic<int> connections{0};
  FakePeer peer([&](int fd) {
    ++connections;
    FakeQemu(guest)(fd);
  });
  std::unique_ptr<QemuSource> source = OpenOver(peer.path());
  ASSERT_TRUE(source);
  uint64_t now_ms = 0;
  auto asked = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return updates_since_asked >= 0;
  };
  ASSERT_TRUE(UpdateUntil(*source, &now_ms, 10, asked));
  for (int i = 0; i < kUpdatesFirst; ++i) {
    source->Update(now_ms, kScreenMapped);
    std::lock_guard<std::mutex> lock(mutex);
    ++updates_since_asked;
    changed.notify_all();
  }
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 10, [&] { return ScreenByte(*source) == 'A'; }));
  EXPECT_EQ(connections, 1) << "an update waited for QEMU's answer until it ran out of time";
}

TEST(QemuSource, AFetchThatQemuDoesNotAnswerInTimeEndsTheConnection) {
  qemu_test::FakeRamFile ram(kGuestBytes);
  FakeGuest guest = Guest(ram.path());
  guest.pmemsave = [](const nlohmann::json&) { return ""; };
  std::atomic<int> connections{0};
  FakePeer peer([&](int fd) {
    ++connections;
    FakeQemu(guest)(fd);
  });
  std::unique_ptr<QemuSource> source = OpenOver(peer.path());
  ASSERT_TRUE(source);
  uint64_t now_ms = 0;
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 10, [&] { return connections >= 2; }));
}

// How a fake QEMU answers pmemsave: with the copy written, with an error, or not at all.
enum class Pmemsave { kCopies, kRefuses, kIsSilent };

// A fake QEMU's guest whose pmemsave answers as given, writing the device window's bytes
// asked for when it copies, and counts the requests.
FakeGuest DeviceGuest(const std::string& ram_path, Pmemsave answer, std::atomic<int>* fetches) {
  FakeGuest guest = Guest(ram_path);
  guest.pmemsave = [answer, fetches](const nlohmann::json& request) -> std::string {
    const int copy = ++*fetches;
    if (answer == Pmemsave::kIsSilent) return "";
    if (answer == Pmemsave::kRefuses) {
      return "\"error\": {\"class\": \"GenericError\", \"desc\": \"refused\"}";
    }
    qemu_test::WriteCopy(request, copy);
    return "\"return\": {}";
  };
  return guest;
}

// The window the driver must show at address over the guest's RAM of zeros: the device
// window's bytes of a copy, or 0xFF there when QEMU does not give them.
std::vector<uint8_t> ExpectedWindow(ULONG address, int copy, bool refused) {
  std::vector<uint8_t> window(0x10000, 0);
  for (size_t i = 0; i < window.size(); ++i) {
    const uint64_t a = uint64_t{address} + i;
    if (a >= kestrin::kDeviceWindowBegin && a < kestrin::kDeviceWindowEnd) {
      window[i] = refused ? 0xFF : qemu_test::CopyByte(a, copy);
    }
  }
  return window;
}

// Mapping windows one after another, as a move of the view does, with no update between
// them or with one after the first (which posts a fetch): which copy of the device window
// every window shows at once; without the update, also how many copies were asked for.
struct MoveRow {
  const char* name;
  std::vector<ULONG> maps;  // the windows mapped, in order; all stay mapped
  bool update_after_first;
  Pmemsave answer;
  int copy;  // the number of the copy shown, counted from 1; 0 for none asked
};

TEST(QemuSource, AMapIntoTheDeviceWindowShowsItsBytesAtOnce) {
  constexpr Pmemsave kCopies = Pmemsave::kCopies;
  const MoveRow rows[] = {
      {"onto the text screen from below the device window", {0x1000, 0xB8000}, false, kCopies,
       1},
      {"a window that runs into the device window", {0x98000}, false, kCopies, 1},
      {"a step within what was fetched: no second fetch", {0xB8000, 0xB8010}, false, kCopies, 1},
      {"a step to a window that runs out of it: no second fetch", {0xB8000, 0xBFF00}, false,
       kCopies, 1},
      {"a step down out of what was fetched: fetched again", {0xB8000, 0xB7FF0}, false, kCopies,
       2},
      {"a step within what the update keeps current: not fetched again", {0xB8000, 0xB8010},
       true, kCopies, 1},
      {"elsewhere while the update's fetch is posted: both parts", {0xA0000, 0xB8000}, true,
       kCopies, 3},
      {"below the device window: no fetch", {0x1000}, false, kCopies, 0},
      {"above it: no fetch", {0xC0000}, false, kCopies, 0},
      {"QEMU refuses: 0xFF, as without the fetch", {0xB8000}, false, Pmemsave::kRefuses, 1},
      {"QEMU is silent: 0xFF once the wait is over", {0xB8000}, false, Pmemsave::kIsSilent, 1},
  };
  for (const MoveRow& row : rows) {
    SCOPED_TRACE(row.name);
    os2::VirtualClock clock;
    os2::PlatformStart(&clock, nullptr);
    qemu_test::FakeRamFile ram(kGuestBytes);
    std::atomic<int> fetches{0};
    FakePeer peer(FakeQemu(DeviceGuest(ram.path(), row.answer, &fetches)));
    qemu_test::DriverDevice device;
    std::string why;
    ASSERT_TRUE(device.InstallAndOpen("qemu:" + peer.path(), &why)) << why;
    ::testing::internal::CaptureStderr();
    std::vector<FARPTR> windows;
    for (ULONG address : row.maps) {
      ULONG at = address;
      FARPTR ptr = 0;
      EXPECT_EQ(device.Request(kestrin::kFnMap, &at, &ptr), NO_ERROR);
      windows.push_back(ptr);
      if (row.update_after_first && windows.size() == 1) os2::DevUpdateAll(clock.NowMs());
    }
    for (size_t i = 0; i < windows.size(); ++i) {
      const std::vector<uint8_t> shown = qemu_test::DriverDevice::Read(windows[i], 0x10000);
      const std::vector<uint8_t> want =
          ExpectedWindow(row.maps[i], row.copy, row.answer != kCopies);
      auto differs = std::mismatch(shown.begin(), shown.end(), want.begin(), want.end());
      EXPECT_TRUE(differs.first == shown.end() && differs.second == want.end())
          << "window at 0x" << std::hex << row.maps[i] << ": offset 0x"
          << (differs.first - shown.begin()) << " differs";
    }
    // Without an update every fetch was waited for, so the count is complete.
    if (!row.update_after_first) {
      EXPECT_EQ(fetches, row.copy);
    }
    device.Close();
    os2::PlatformStop();
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported.find("cannot fetch the device window") != std::string::npos,
              row.answer != kCopies)
        << reported;
  }
}

using testing_support::TerminalOwningScreen;

TEST(QemuSource, ChangingErrorsOfQemuAreKeptWithinBounds) {
  os2::VirtualClock clock;
  TerminalOwningScreen owner;
  os2::PlatformStart(&clock, &owner);
  qemu_test::FakeRamFile ram(kGuestBytes);
  std::atomic<int> answered{0};
  FakeGuest guest = Guest(ram.path());
  guest.pmemsave = [&](const nlohmann::json&) {
    return "\"error\": {\"class\": \"GenericError\", \"desc\": \"" + std::to_string(answered++) +
           std::string(100000, 'x') + "\"}";
  };
  FakePeer peer(FakeQemu(guest));
  std::unique_ptr<QemuSource> source = OpenOver(peer.path());
  ASSERT_TRUE(source);
  uint64_t now_ms = 0;
  EXPECT_TRUE(
      UpdateUntil(*source, &now_ms, kestrin::kDeviceRefreshMs, [&] { return answered >= 100; }));
  source.reset();
  ::testing::internal::CaptureStderr();
  os2::PlatformStop();
  std::string flushed = ::testing::internal::GetCapturedStderr();
  EXPECT_LE(flushed.size(), 33u * 201u);
  EXPECT_NE(flushed.find(" more lines dropped\n"), std::string::npos) << flushed.substr(0, 1000);
}

TEST(QemuSource, ASocketThatComesBackIsTriedAtOnceAndSoonAgainWhileQemuStarts) {
  qemu_test::FakeRamFile ram(kGuestBytes);
  qemu_test::TempDir dir;
  const std::string socket = dir.path() + "/qmp.sock";
  std::atomic<bool> fetched{false};
  FakeGuest guest = Guest(ram.path());
  guest.pmemsave = [&](const nlohmann::json&) {
    fetched = true;
    return "\"return\": {}";
  };
  auto first = std::make_unique<FakePeer>(FakeQemu(guest), socket);
  std::unique_ptr<QemuSource> source = OpenOver(socket);
  ASSERT_TRUE(source);

  // QEMU quits, its socket goes, and for ten seconds there is none.
  first.reset();
  uint64_t now_ms = 0;
  UpdateUntil(*source, &now_ms, 100, [&] { return now_ms >= 10000; });

  // A new QEMU whose first connection comes before its machine has its memory backend.
  FakeGuest starting = guest;
  starting.backend = "";
  std::atomic<int> ended{0};
  FakePeer second(
      [&](int fd) {
        FakeQemu(ended == 0 ? starting : guest)(fd);
        ++ended;
      },
      socket);
  fetched = false;
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 0, [&] { return ended >= 1; }))
      << "the socket that came back was not tried at once";
  now_ms += kestrin::kRetryFirstMs;
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 0, [&] { return fetched.load(); }))
      << "the starting QEMU was not tried again soon";
}

TEST(QemuSource, ThePeerIsToldGoneFromQemuQuittingUntilANewOneAnswers) {
  qemu_test::FakeRamFile ram(kGuestBytes);
  qemu_test::TempDir dir;
  const std::string socket = dir.path() + "/qmp.sock";
  const FakeGuest guest = Guest(ram.path());
  auto first = std::make_unique<FakePeer>(FakeQemu(guest), socket);
  std::unique_ptr<QemuSource> source = OpenOver(socket);
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->PeerGone());
  uint64_t now_ms = 0;
  first.reset();
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 100, [&] { return source->PeerGone(); }));
  FakePeer second(FakeQemu(guest), socket);
  EXPECT_TRUE(UpdateUntil(*source, &now_ms, 100, [&] { return !source->PeerGone(); }));
}

// Makes a private directory as a source names it, for process pid, with the file a
// source writes in it; its path.
std::string MakeScratch(pid_t pid, const std::string& suffix) {
  std::string path = "/tmp/kestrin-qemu-" + std::to_string(pid) + "-" + suffix;
  mkdir(path.c_str(), 0700);
  WriteAs(path + "/window", 16);
  return path;
}

TEST(QemuSource, OpeningRemovesThePrivateDirectoriesOfEndedProcessesOnly) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  qemu_test::TempDir elsewhere;
  WriteAs(elsewhere.path() + "/window", 16);
  struct Case {
    const char* name;
    std::string path;
    bool stays;
  };
  std::vector<Case> cases = {
      {"an ended process's", MakeScratch(ended, "ended1"), false},
      {"a live process's", MakeScratch(getpid(), "alive1"), true},
      {"one with another file", MakeScratch(ended, "other1"), true},
      {"a link", "/tmp/kestrin-qemu-" + std::to_string(ended) + "-link01", true},
  };
  WriteAs(cases[2].path + "/notes", 16);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), cases[3].path.c_str()), 0);
  if (geteuid() == 0) {
    cases.push_back({"another user's", MakeScratch(ended, "owner1"), true});
    ASSERT_EQ(chown(cases.back().path.c_str(), 65534, 65534), 0);
  }
  std::string why;
  EXPECT_EQ(QemuSource::Open("/nonexistent/qmp.sock", &why), nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.path)), c.stays) << c.name;
    std::error_code ignored;
    std::filesystem::remove_all(c.path, ignored);  // a link, not what it points at
  }
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() + "/window")) << "a link was followed";
}

}  // namespace

// Installing the driver with a "qemu:" setting over sockets that are not a usable QEMU:
// each refusal is one line that gives the QEMU options to use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "fake_peer.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_source.h"
#include "os2/doscalls/devices.h"

namespace {

using qemu_test::FakePeer;

// The fix that every refusal ends with, for the socket at path.
std::string Fix(const std::string& path) {
  // ExpectRefused compares the whole message, so this text must match the driver's wording
  // character by character.
  return "; start QEMU with -m 64M -object memory-backend-file,id=ram0,size=64M,"
         "mem-path=/dev/shm/guest-ram,share=on -machine memory-backend=ram0 -qmp unix:" +
         path + ",server=on,wait=off";
}

class QemuInstallTest : public ::testing::Test {
 protected:
  // Devices outlive a test unless removed, and a KESTRIN$ left behind would fail the next
  // ExpectRefused, which expects to find none.
  void TearDown() override { os2::DevRemoveAll(); }

  // Installs over the socket at path and expects a refusal with the given reason.
  void ExpectRefused(const std::string& path, const std::string& reason) {
    // Three things are checked together: the refusal is prompt, its message is exact, and no
    // device stays registered after it. The 2 seconds leave room above the driver's 500 ms
    // timeout.
    std::string why;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kestrin::Install(("qemu:" + path).c_str(), &why));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(why, "KESTRIN: qemu:" + path + ": " + reason + Fix(path));
    EXPECT_EQ(os2::DevFind("KESTRIN$"), nullptr);
  }
};

TEST_F(QemuInstallTest, SilentPeerIsRefusedWithinTheTimeout) {
  FakePeer peer(FakePeer::Silent());
  ExpectRefused(peer.path(),
                "QEMU did not answer within 500 ms (a QMP socket serves one client at a time: is "
                "another connected?)");
}

TEST_F(QemuInstallTest, SocketThatIsNotQmpIsRefused) {
  // This is the greeting of QEMU's human monitor, plain text where a QMP client expects a JSON
  // greeting.
  FakePeer peer(FakePeer::Write("QEMU 7.2.22 monitor - type 'help' for more information\r\n"));
  ExpectRefused(peer.path(), "the socket does not speak QMP");
}

TEST_F(QemuInstallTest, MissingSocketIsRefused) {
  ExpectRefused("/nonexistent/qmp.sock", "cannot connect: No such file or directory");
}

// A fake QEMU whose machine's memory backend has the given type, share and mem-path, with
// a guest of 32 MB.
FakePeer::Script Backend(std::string type, std::string share, std::string mem_path) {
  return qemu_test::FakeQemu(
      {.type = type, .share = share, .mem_path = mem_path, .ram_bytes = 32 << 20});
}

TEST_F(QemuInstallTest, GuestRamThatCannotBeMappedIsRefused) {
  qemu_test::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, so this case would also break
  // the time limit in ExpectRefused if the driver simply opened it and waited.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string unmapped = dir.path() + "/unmapped";
  // At 4096 bytes the file is also far smaller than the 32 MB guest, yet the expected reason
  // speaks of the mapping: that check has to come before any complaint about size.
  std::ofstream(unmapped) << std::string(4096, 'x');
  // The process named in the last reason is this one, because the fake peer is served from within
  // the test process.
  const struct {
    const char* name;
    FakePeer::Script script;
    std::string reason;
  } cases[] = {
      {"RAM in anonymous memory", Backend("memory-backend-ram", "false", ""),
       "the guest's RAM is a memory-backend-ram, not a memory-backend-file"},
      {"file not shared", Backend("memory-backend-file", "false", "/dev/shm/x"),
       "the guest's RAM file is not shared (share=on is missing)"},
      {"relative path", Backend("memory-backend-file", "true", "guest-ram"),
       "the guest's RAM file guest-ram is named relative to QEMU's directory (give mem-path an "
       "absolute path)"},
      {"directory", Backend("memory-backend-file", "true", "/tmp"),
       "the guest's RAM /tmp is not a regular file (give mem-path a file)"},
      {"FIFO", Backend("memory-backend-file", "true", fifo),
       "the guest's RAM " + fifo + " is not a regular file (give mem-path a file)"},
      {"missing file", Backend("memory-backend-file", "true", "/nonexistent/guest-ram"),
       "cannot open the guest's RAM file /nonexistent/guest-ram: No such file or directory"},
      {"a file QEMU does not map, smaller than the guest's RAM",
       Backend("memory-backend-file", "true", unmapped),
       "QEMU (process " + std::to_string(getpid()) + ") does not map the guest's RAM file " +
           unmapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer peer(c.script);
    ExpectRefused(peer.path(), c.reason);
  }
}

TEST_F(QemuInstallTest, GuestRamThatQemuMapsIsTaken) {
  // The file holds 1 MB while Backend reports 32 MB. It is still accepted, since a file seen to be
  // mapped by QEMU's process isn't judged by its size.
  qemu_test::FakeRamFile ram(1 << 20);  // this process, which serves the peer, maps it
  FakePeer peer(Backend("memory-backend-file", "true", ram.path()));
  std::string why;
  EXPECT_TRUE(kestrin::Install(("qemu:" + peer.path()).c_str(), &why)) << why;
  EXPECT_NE(os2::DevFind("KESTRIN$"), nullptr);
}

// Whether a process maps a file, where no process can be seen (another PID namespace).
kestrin::PeerMaps NoProcessSeen(pid_t, dev_t, ino_t) { return kestrin::PeerMaps::kCannotTell; }

TEST_F(QemuInstallTest, WhereQemusProcessCannotBeSeenTheRamFileMustHoldTheGuestsRam) {
  // The guest has 1048576 bytes; one page less is 1048576 - 4096 = 1044480, the number expected in
  // the refusal. Equal size is the smallest that passes.
  const uint64_t kGuestBytes = 1 << 20;
  const struct {
    const char* name;
    uint64_t file_bytes;
    const char* reason;  // "" when it is taken
  } cases[] = {
      {"one page short", kGuestBytes - 4096, " holds 1044480 bytes, less than the guest's 1048576"},
      {"the guest's size", kGuestBytes, ""},
      {"larger", 2 * kGuestBytes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qemu_test::TempDir dir;
    const std::string path = dir.path() + "/unmapped";
    // Nothing maps this file, so with the real lookup it would be refused whatever its size.
    std::ofstream(path) << std::string(c.file_bytes, 'x');
    FakePeer peer(qemu_test::FakeQemu({.mem_path = path, .ram_bytes = kGuestBytes}));
    std::string why;
    std::unique_ptr<kestrin::QemuSource> source =
        kestrin::QemuSource::Open(peer.path(), &why, NoProcessSeen);
    // An empty reason means that a source is expected; any other text is the part of the message
    // that follows the file's path.
    EXPECT_EQ(source != nullptr, *c.reason == 0) << why;
    if (*c.reason) {
      EXPECT_EQ(why, "KESTRIN: qemu:" + peer.path() + ": the guest's RAM file " + path + c.reason +
                         Fix(peer.path()));
    }
  }
}

TEST_F(QemuInstallTest, SettingWithoutASocketPathIsRefused) {
  // With its unix: prefix taken off, the second setting is as empty as the first. Neither leaves a
  // socket path to put into the usual options, so the message shows an example setting instead.
  for (const char* setting : {"qemu:", "qemu:unix:"}) {
    std::string why;
    EXPECT_FALSE(kestrin::Install(setting, &why)) << setting;
    EXPECT_EQ(why, "KESTRIN: qemu: needs the path of QEMU's QMP socket, as in qemu:/tmp/qmp.sock")
        << setting;
  }
}

// Only a leading unix: is removed. A relative socket path passes through unchanged, unlike a
// relative mem-path, which the driver refuses.
TEST(QemuSocketPath, AcceptsQemusOwnSpelling) {
  EXPECT_EQ(kestrin::QemuSocketPath("/tmp/qmp.sock"), "/tmp/qmp.sock");
  EXPECT_EQ(kestrin::QemuSocketPath("unix:/tmp/qmp.sock"), "/tmp/qmp.sock");
  EXPECT_EQ(kestrin::QemuSocketPath("relative.sock"), "relative.sock");
}

}  // namespace

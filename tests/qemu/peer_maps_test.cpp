// The lines of a process's maps file that map a given file.
#include "kestrin/peer_maps.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fake_peer.h"

namespace {

// A mapping is recognised by device and inode, so the path at the end of the line, spaces
// included, plays no part.
TEST(MapsLineIsFile, MatchesTheDeviceAndTheInodeOnly) {
  // The maps file prints the device in hex and the inode in decimal, so these two appear as 103:2a
  // and 173521.
  const dev_t kDevice = makedev(0x103, 0x2a);
  const ino_t kInode = 173521;
  // The near misses each break one whole-field comparison: 1735210 begins with the inode, 173521x
  // has a stray character after it, and 03:2a is the tail of 103:2a.
  const struct {
    const char* line;
    bool is_file;
  } cases[] = {
      {"7f0000000000-7f0002000000 rw-s 00000000 103:2a 173521              /dev/shm/ram", true},
      {"7f0000000000-7f0002000000 r--s 00001000 103:2a 173521 /dev/shm/a name with spaces", true},
      {"7f0000000000-7f0002000000 rw-s 00000000 103:2a 1735210 /dev/shm/ram", false},
      {"7f0000000000-7f0002000000 rw-s 00000000 103:2b 173521 /dev/shm/ram", false},
      {"7f0000000000-7f0002000000 rw-s 00000000 03:2a 173521 /dev/shm/ram", false},
      {"7f0000000000-7f0002000000 rw-p 00000000 00:00 0 ", false},
      {"7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]", false},
      {"7f0000000000-7f0002000000 rw-s 00000000 103:2a 173521x /dev/shm/ram", false},
      {"not a maps line", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kestrin::MapsLineIsFile(c.line, kDevice, kInode), c.is_file) << c.line;
  }
}

TEST(PeerMapsFile, SeesWhatThisProcessMaps) {
  qemu_test::FakeRamFile mapped(4096);
  struct stat st;
  ASSERT_EQ(stat(mapped.path().c_str(), &st), 0);
  EXPECT_EQ(kestrin::PeerMapsFile(getpid(), st.st_dev, st.st_ino), kestrin::PeerMaps::kYes);
  // The next inode on the same device differs in one number only, which must be enough for a no.
  EXPECT_EQ(kestrin::PeerMapsFile(getpid(), st.st_dev, st.st_ino + 1), kestrin::PeerMaps::kNo);
  // Pid 0 names no process to look at, and that has to stay distinct from a no.
  EXPECT_EQ(kestrin::PeerMapsFile(0, st.st_dev, st.st_ino), kestrin::PeerMaps::kCannotTell);
}

}  // namespace

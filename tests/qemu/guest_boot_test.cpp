// The test guest itself, as QEMU sees it: it boots and leaves its texts where we expect.
#include <gtest/gtest.h>

#include "guest_machine.h"

namespace {

using namespace qemu_test;

TEST(Guest, BootsAndLeavesItsTexts) {
  TempDir dir;
  GuestMachine guest(dir.path());
  std::string why;
  ASSERT_TRUE(guest.WaitReady(&why)) << why;
  std::vector<uint8_t> low = guest.Xp(kLowTextAt, sizeof(kLowText) - 1);
  EXPECT_EQ(std::string(low.begin(), low.end()), kLowText);
  std::vector<uint8_t> high = guest.Xp(kHighTextAt, sizeof(kHighText) - 1);
  EXPECT_EQ(std::string(high.begin(), high.end()), kHighText);
}

}  // namespace

// A space past 4 GB on the test device: the 64-bit requests, and the steps and scans that
// keep within the space and cross 4 GB as they cross any other address.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "whole_program.h"

namespace testing_program {
namespace {

constexpr PhysAddr k16GbLast = 0x3FFFFFFFF;

// A whole program over a 16 GB space.
class WideSpaceTest : public WholeProgram {
 protected:
  void SetUp() override {
    WholeProgram::SetUp();
    memory.last_address = k16GbLast;
  }
  // Scripts a jump of the view to address at t_ms, by way of the GDT the device reports.
  void JumpTo(uint64_t t_ms, PhysAddr address) {
    At(t_ms, [this, address] { memory.gdt_address = address; });
    Ctrl(t_ms + 1, 'g');
  }
};

TEST_F(WideSpaceTest, EveryRequestAfterTheLastAddressIsOfThe64BitForm) {
  JumpTo(200, 0x200000000);
  Key(300, VK_DOWN);
  Close(400);
  EXPECT_EQ(Run(), 0);
  const std::vector<USHORT> functions = memory.Functions();
  ASSERT_GE(functions.size(), 2u);
  EXPECT_EQ(functions[0], DEVFN_LAST_ADDRESS);
  EXPECT_EQ(functions[1], DEVFN_LAST_ADDRESS64);
  for (size_t i = 2; i < functions.size(); ++i) {
    EXPECT_GE(functions[i], DEVFN_MAP64) << "request " << i;
    EXPECT_LE(functions[i], DEVFN_MAP_IDT64) << "request " << i;
  }
  EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_MAP64).back(), 0x200000010u);
}

// A key pressed with the view at an address, where the view ends and whether it was refused.
struct WideMove {
  const char* name;
  PhysAddr from;
  USHORT vk;
  PhysAddr to;
  bool refused;
};

// Names the row in a failure message.
void PrintTo(const WideMove& move, std::ostream* os) { *os << move.name; }

class WideMovesTest : public WideSpaceTest, public ::testing::WithParamInterface<WideMove> {};

TEST_P(WideMovesTest, StepsStayWithinTheSpace) {
  const WideMove& move = GetParam();
  JumpTo(200, move.from);
  Key(300, move.vk);
  At(1500, [this, move] {
    EXPECT_EQ(viewState.viewAddress, move.to);
    EXPECT_EQ(Showed("Address is out of range.", 300, 1500), move.refused);
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, WideMovesTest,
    ::testing::Values(WideMove{"EndAtTheLastThousand", 0x3FFFFF000, VK_END, 0x3FFFFF000, true},
                      WideMove{"EndToTheTop", 0x3FFFFEF00, VK_END, 0x3FFFFFF00, false},
                      WideMove{"PageDownToTheTop", 0x3FFFFFE00, VK_PAGEDOWN, 0x3FFFFFF00, false},
                      WideMove{"RightAtTheTop", 0x3FFFFFF00, VK_RIGHT, 0x3FFFFFF00, true},
                      WideMove{"RightAcross4Gb", 0xFFFFFFFF, VK_RIGHT, 0x100000000, false},
                      WideMove{"LeftAcross4Gb", 0x100000000, VK_LEFT, 0xFFFFFFFF, false},
                      WideMove{"HomeAcross4Gb", 0x100000800, VK_HOME, 0xFFFFF800, false}),
    [](const ::testing::TestParamInfo<WideMove>& p) { return std::string(p.param.name); });

TEST_F(WideSpaceTest, AForwardScanCrosses4GbRowByRow) {
  JumpTo(200, 0xFFFFFFE0);
  Ctrl(385, 'f');  // just after the tick at 375
  const std::vector<PhysAddr> shown = {0xFFFFFFF0, 0x100000000, 0x100000010, 0x100000020};
  for (size_t i = 0; i < shown.size(); ++i) {
    At(505 + 125 * i, [i, shown] { EXPECT_EQ(viewState.viewAddress, shown[i]) << "tick " << i; });
  }
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(WideSpaceTest, ABackwardScanCrosses4GbRowByRow) {
  JumpTo(200, 0x100000010);
  Ctrl(385, 'b');
  const std::vector<PhysAddr> shown = {0x100000000, 0xFFFFFFF0, 0xFFFFFFE0};
  for (size_t i = 0; i < shown.size(); ++i) {
    At(505 + 125 * i, [i, shown] { EXPECT_EQ(viewState.viewAddress, shown[i]) << "tick " << i; });
  }
  Close(900);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

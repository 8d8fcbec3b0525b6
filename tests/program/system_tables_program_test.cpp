// Ctrl+K and Ctrl+E over the test device: the view goes to the chosen CPU's TSS or LDT in
// the space shown, always by the 64-bit request, and returns to Live; a refusal flashes
// "No such table." and leaves the view at its address, frozen as it was.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "whole_program.h"

namespace testing_program {
namespace {

constexpr uint64_t kTss = 0x111000;
constexpr uint64_t kLdt = 0x111100;

// One press of Ctrl+K or Ctrl+E on a frozen view.
struct TableJump {
  const char* name;
  char letter;      // 'k' or 'e'
  bool state;       // the source has processor state (one CPU)
  bool linear;      // in its linear space (long mode, the tables' pages mapped)
  uint64_t tss;     // where its TR and LDTR point, 0 for a null selector
  uint64_t ldt;
  bool found;       // the view lands on the table, live; otherwise it flashes, frozen
};

// Names the row in a failure message.
void PrintTo(const TableJump& j, std::ostream* os) { *os << j.name; }

class TableJumpTest : public WholeProgram, public ::testing::WithParamInterface<TableJump> {};

TEST_P(TableJumpTest, LandsOnTheTableOrFlashesAndStays) {
  const TableJump& j = GetParam();
  if (j.state) {
    memory.cpus = {{j.linear ? PAGING_LONG4 : PAGING_OFF, 0x5000}};
    memory.cpus[0].tss = j.tss;
    memory.cpus[0].ldt = j.ldt;
    memory.linear.frames = {{kTss & ~0xFFFull, kTss & ~0xFFFull}};
  }
  if (j.linear) Ctrl(100, 'l');
  Key(200, VK_F9);
  uint64_t before = 0;
  At(300, [&] { before = viewState.viewAddress; });
  Ctrl(400, j.letter);
  const uint64_t table = j.letter == 'k' ? j.tss : j.ldt;
  At(1500, [&] {
    EXPECT_EQ(viewState.viewAddress, j.found ? table : before);
    EXPECT_EQ(RunStateName(), j.found ? "live" : "frozen");
    EXPECT_EQ(memory.live_mappings, 1);
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Showed("No such table.", 400, 1500), !j.found);
  const USHORT function = j.letter == 'k' ? DEVFN_MAP_TSS64 : DEVFN_MAP_LDT64;
  EXPECT_EQ(memory.AddressesOf<uint64_t>(function), std::vector<uint64_t>{before});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TableJumpTest,
    ::testing::Values(
        TableJump{"Tss", 'k', true, false, kTss, kLdt, true},
        TableJump{"Ldt", 'e', true, false, kTss, kLdt, true},
        TableJump{"TssInTheLinearView", 'k', true, true, kTss, kLdt, true},
        TableJump{"LdtInTheLinearView", 'e', true, true, kTss, kLdt, true},
        TableJump{"NullTr", 'k', true, false, 0, kLdt, false},
        TableJump{"NullLdtr", 'e', true, false, kTss, 0, false},
        TableJump{"NoProcessorStateK", 'k', false, false, 0, 0, false},
        TableJump{"NoProcessorStateE", 'e', false, false, 0, 0, false},
        TableJump{"TssPastWhatThirtyTwoBitRequestsCarry", 'k', true, false, 0x100000000, kLdt,
                  false}),
    [](const ::testing::TestParamInfo<TableJump>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace testing_program

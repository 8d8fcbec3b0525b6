// The start address of the view: QUANDREL_ADDRESS as the program reads it (the values the
// start-up accepts are the configuration's, tests/config), and the whole program starting
// there, or at 0 with the refusal flashed once its window is up.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scoped_variable.h"
#include "whole_program.h"

namespace testing_program {
namespace {

TEST(StartAddress, IsTheAddressTheFieldsReadWithinTheSpace) {
  struct Row {
    const char* value;  // null: unset
    PhysAddr lastView;
    StartAddress start;
  } rows[] = {
      {nullptr, 0xFFFF00, {0, false}},
      {"", 0xFFFF00, {0, false}},
      {"B8000", 0xFFFF00, {0xB8000, false}},
      {"0xb8000", 0xFFFF00, {0xB8000, false}},
      {"0x1_0000_0000", 0x3FFFFFF00, {0x100000000, false}},
      {"FFFF00", 0xFFFF00, {0xFFFF00, false}},
      {"FFFF01", 0xFFFF00, {0, true}},
      {"3FFFFFF01", 0x3FFFFFF00, {0, true}},
      {"10000000000000000", 0xFFFFFFFFFFF00, {0, true}},
      {"-1", 0xFFFF00, {0, true}},
      {"zz", 0xFFFF00, {0, false}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StartAddressFor(row.value, row.lastView), row.start)
        << (row.value ? row.value : "unset");
  }
}

// A value of QUANDREL_ADDRESS in a space, where the view starts and whether it is refused.
struct Start {
  const char* name;
  const char* value;
  PhysAddr last;
  PhysAddr at;
  bool refused;
};

// Names the row in a failure message.
void PrintTo(const Start& row, std::ostream* os) { *os << row.name; }

class StartAddressTest : public WholeProgram, public ::testing::WithParamInterface<Start> {
  ScopedVariable address_{"QUANDREL_ADDRESS", GetParam().value};
};

TEST_P(StartAddressTest, TheViewStartsThereOrAt0WithTheRefusalFlashed) {
  const Start& row = GetParam();
  memory.last_address = row.last;
  memory.Put(row.at, "start", 5);
  At(0, [this, &row] {
    EXPECT_EQ(viewState.viewAddress, row.at);
    EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_MAP).size() +
                  memory.AddressesOf<PhysAddr>(DEVFN_MAP64).size(),
              1u)
        << "the view is mapped once, where it starts";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pageCache.bytes), 5), "start");
    EXPECT_EQ(Showed("Address is out of range.", 0, 0), row.refused);
  });
  At(1100, [this, &row] {
    EXPECT_EQ(RunStateName(), "live");
    EXPECT_EQ(viewState.viewAddress, row.at);
    if (row.refused) {
      // The window with its page was up behind the flash, which lasted its second.
      const std::vector<uint64_t> flashed = TimesShowing("Address is out of range.");
      ASSERT_FALSE(flashed.empty());
      EXPECT_NE(Text().find("00000000"), std::string::npos);
      EXPECT_EQ(Text().find("Address is out of range."), std::string::npos);
    }
  });
  Close(1200);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StartAddressTest,
    ::testing::Values(Start{"Unset", nullptr, 0xFFFFFF, 0, false},
                      Start{"AtTheTextScreen", "B8000", 0xFFFFFF, 0xB8000, false},
                      Start{"WithThePrefix", "0x1000123", 0x63FFFFF, 0x1000123, false},
                      Start{"PastTheSpace", "1000000", 0xFFFFFF, 0, true},
                      Start{"PastTheHighestView", "FFFF01", 0xFFFFFF, 0, true},
                      Start{"Above4Gb", "0x3_FFFF_FF00", 0x3FFFFFFFF, 0x3FFFFFF00, false},
                      Start{"Past16Gb", "3FFFFFF01", 0x3FFFFFFFF, 0, true}),
    [](const ::testing::TestParamInfo<Start>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace testing_program

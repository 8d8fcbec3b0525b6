// The space as large as the device says: the last address it reports at start-up, and the
// limits of steps, scans, the address entry and the searches that follow from it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "whole_program.h"

namespace testing_program {
namespace {

// Runs the whole program over a recording memory device whose last address differs from test to
// test, and checks that the view, the scans and the searches respect that limit. Each test sets up
// the memory first, because the program asks for the last address at start-up, then scripts keys
// and checks at fixed times. Nothing scripted happens until Run() plays it, so the callbacks see
// the state of their moment. Close() ends the script, and its time must lie after the last check.
constexpr ULONG k16MbLast = 0xFFFFFF;
constexpr ULONG k100MbLast = 0x63FFFFF;
constexpr ULONG k4GbLast = 0xFFFFFFFF;
constexpr PhysAddr k16GbLast = 0x3FFFFFFFF;
// The largest space has 52-bit addresses. The 1 is widened to PhysAddr before the shift, since
// shifting a 32-bit value by 52 is undefined.
constexpr PhysAddr kLargestLast = (PhysAddr{1} << 52) - 1;

// What the device answers to the request for the last address, and the space that follows.
struct Answer {
  // Also becomes the suffix of the generated test's name, so it has to be unique in the list and
  // made of letters, digits or underscores.
  const char* name;
  USHORT rc;
  // Used only when rc is NO_ERROR, and then held between 16 MB and the largest space: 0xFFFFFE is
  // raised to 0xFFFFFF, and kLargestLast + 0x1000 is cut to kLargestLast. After a refusal the
  // space is 16 MB, whatever stands here.
  PhysAddr reported;
  PhysAddr last;
};

// Names the row in a failure message.
void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

class LastAddressTest : public WholeProgram, public ::testing::WithParamInterface<Answer> {};

TEST_P(LastAddressTest, SetsTheSpaceAndTheEndOfTheSearchRange) {
  memory.last_address_rc = GetParam().rc;
  memory.last_address = GetParam().reported;
  At(50, [this] {
    EXPECT_EQ(viewState.lastAddress, GetParam().last);
    EXPECT_EQ(viewState.searchEnd, GetParam().last);
    // The assertion leaves the callback when the log is empty, because front() on an empty log is
    // undefined.
    ASSERT_FALSE(memory.log.empty());
    EXPECT_EQ(memory.log.front().function, DEVFN_LAST_ADDRESS) << "asked before any mapping";
  });
  Close(100);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LastAddressTest,
    ::testing::Values(Answer{"Zero", NO_ERROR, 0, k16MbLast},
                      Answer{"Below16Mb", NO_ERROR, 0xFFFFFE, k16MbLast},
                      Answer{"At16Mb", NO_ERROR, k16MbLast, k16MbLast},
                      Answer{"Above16Mb", NO_ERROR, 0x1000000, 0x1000000},
                      Answer{"At100Mb", NO_ERROR, k100MbLast, k100MbLast},
                      Answer{"At4Gb", NO_ERROR, k4GbLast, k4GbLast},
                      Answer{"Refused", ERROR_BAD_COMMAND, k100MbLast, k16MbLast},
                      Answer{"RefusedAt4Gb", ERROR_INVALID_FUNCTION, k4GbLast, k16MbLast},
                      Answer{"At16Gb", NO_ERROR, k16GbLast, k16GbLast},
                      Answer{"AtTheLargest", NO_ERROR, kLargestLast, kLargestLast},
                      Answer{"PastTheLargest", NO_ERROR, kLargestLast + 0x1000, kLargestLast},
                      Answer{"RefusedAt16Gb", ERROR_INVALID_FUNCTION, k16GbLast, k16MbLast}),
    [](const ::testing::TestParamInfo<Answer>& p) { return std::string(p.param.name); });

// A move of the view: to an address typed into the address entry (from 0x100), then the
// key when there is one; where the view ends, and whether a move was refused.
struct Move {
  const char* typed;
  USHORT vk;  // 0: none
  // The highest address a move may reach is 0xFF below the last one, so that a view of 256 bytes
  // still fits: 0x63FFF00 for a last address of 0x63FFFFF. A refused move leaves the view where it
  // was before, which is 0x100 when the typed address itself is refused.
  PhysAddr to;
  bool refused;
};

// The moves in a space of the given last address.
struct SpaceMoves {
  const char* name;
  PhysAddr last;
  std::vector<Move> moves;
};

// Names the row in a failure message.
void PrintTo(const SpaceMoves& space, std::ostream* os) { *os << space.name; }

class SpaceMovesTest : public WholeProgram, public ::testing::WithParamInterface<SpaceMoves> {};

TEST_P(SpaceMovesTest, StepsAndTheAddressEntryStayWithinTheSpace) {
  memory.last_address = GetParam().last;
  uint64_t t = 200;
  for (const Move& move : GetParam().moves) {
    // Every move starts from 0x100, so a refused address cannot pass by leaving the view where the
    // previous move ended.
    GoTo(t, "100");
    GoTo(t + 100, move.typed);
    if (move.vk) Key(t + 1300, move.vk);
    // The callback runs later, inside Run(), when the loop has moved on, so it copies move and t.
    // The message is looked for from the typed address on, which covers a refusal of either the
    // address or the key.
    At(t + 2500, [this, move, t] {
      EXPECT_EQ(viewState.viewAddress, move.to) << move.typed << " key " << move.vk;
      EXPECT_EQ(Showed("Address is out of range.", t + 100, t + 2500), move.refused)
          << move.typed << " key " << move.vk;
    });
    // Slightly longer than the 2500 ms up to the check, so one move is checked before the next
    // begins.
    t += 2600;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, SpaceMovesTest,
    ::testing::Values(
        SpaceMoves{"Space16Mb",
                   k16MbLast,
                   {{"1000000", 0, 0x100, true}, {"FFFF00", VK_RIGHT, 0xFFFF00, true}}},
        SpaceMoves{"Space100Mb",
                   k100MbLast,
                   {{"1000000", 0, 0x1000000, false},
                    {"0x1000123", 0, 0x1000123, false},
                    {"63FFF00", 0, 0x63FFF00, false},
                    {"63FFF01", 0, 0x100, true},
                    {"FFFF00", VK_RIGHT, 0xFFFF01, false},
                    {"63FFF00", VK_RIGHT, 0x63FFF00, true},
                    {"63FFEFF", VK_RIGHT, 0x63FFF00, false},
                    {"63FFE00", VK_PAGEDOWN, 0x63FFF00, false},
                    {"63FEF01", VK_END, 0x63FEF01, true}}},
        SpaceMoves{"Space4Gb",
                   k4GbLast,
                   {{"FFFFFF00", 0, 0xFFFFFF00, false},
                    {"FFFFFF01", 0, 0x100, true},
                    {"500", VK_HOME, 0x500, true},
                    {"FFFFFF00", VK_END, 0xFFFFFF00, true},
                    {"FFFFFF00", VK_PAGEDOWN, 0xFFFFFF00, true},
                    {"FFFFFEFF", VK_RIGHT, 0xFFFFFF00, false},
                    {"0", VK_LEFT, 0x0, true}}},
        SpaceMoves{"Space16Gb",
                   k16GbLast,
                   {{"3FFFFFF00", 0, 0x3FFFFFF00, false},
                    {"3FFFFFF01", 0, 0x100, true},
                    {"0x3FFFFFF00", 0, 0x3FFFFFF00, false},
                    {"0x3FFFFFFFFF", 0, 0x100, true},  // cut to the space's digits
                    {"FFFFFFFFF", 0, 0x100, true},
                    {"100000000", VK_LEFT, 0xFFFFFFFF, false},
                    {"3FFFFF000", VK_END, 0x3FFFFF000, true},
                    {"0x1_0000_0000", 0, 0x1000000, false}}}),  // cut to 0x1_0000_00
    [](const ::testing::TestParamInfo<SpaceMoves>& p) { return std::string(p.param.name); });

// A forward scan near the top of a space: from a typed address, or from the GDT where
// the device reports it (no typed address); the view at the ticks after the scan starts,
// by when it has ended.
struct ScanEnd {
  const char* name;
  ULONG last;
  const char* typed;
  ULONG gdt;
  std::vector<PhysAddr> shown;
};

// Names the row in a failure message.
void PrintTo(const ScanEnd& scan, std::ostream* os) { *os << scan.name; }

class ScanEndTest : public WholeProgram, public ::testing::WithParamInterface<ScanEnd> {};

TEST_P(ScanEndTest, AForwardScanEndsAtTheHighestViewAddressWithoutWrapping) {
  memory.last_address = GetParam().last;
  memory.gdt_address = GetParam().gdt;
  if (GetParam().typed) {
    GoTo(200, GetParam().typed);
  } else {
    Ctrl(200, 'g');
  }
  // Starting just after a tick makes the one at 500 the scan's first, and the checks at 505, 630
  // and so on each fall 5 ms after a tick.
  Ctrl(385, 'f');  // just after the tick at 375
  const std::vector<PhysAddr>& shown = GetParam().shown;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Copies the expected addresses along with the index, as the callback outlives this loop.
    At(505 + 125 * i, [i, shown] { EXPECT_EQ(viewState.viewAddress, shown[i]) << "tick " << i; });
  }
  At(505 + 125 * shown.size(), [] { EXPECT_EQ(RunStateName(), "live") << "the scan has ended"; });
  Close(600 + 125 * shown.size());
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScanEndTest,
    ::testing::Values(
        ScanEnd{"Top100Mb", k100MbLast, "63FFEF0", kGdtAddress, {0x63FFF00, 0x63FFF00}},
        ScanEnd{"Top4Gb", k4GbLast, "FFFFFEF0", kGdtAddress, {0xFFFFFF00, 0xFFFFFF00}},
        ScanEnd{"CarryPast4Gb", k4GbLast, nullptr, 0xFFFFFFF8, {0xFFFFFFF8}}),
    [](const ::testing::TestParamInfo<ScanEnd>& p) { return std::string(p.param.name); });

class SpaceTest : public WholeProgram {};

// The end field starts out as the last address, padded to eight digits. The bytes 6e 65 are "ne",
// the start of the needle, so both dialogs find the same place.
TEST_F(SpaceTest, TheFindDialogsSearchTheWholeSpaceAndRefuseAnEndBeyondIt) {
  memory.last_address = k100MbLast;
  memory.Put(0x5000000, "needle", 6);
  for (char letter : {'t', 'h'}) {
    uint64_t t = letter == 't' ? 200 : 300;
    Ctrl(t, letter);
    Key(t + 10, VK_TAB);
    Key(t + 20, VK_TAB);
    At(t + 30, [] { EXPECT_EQ(FocusText(), "063FFFFF"); });
    // Closes the dialog without searching, so the view and the range are untouched for the
    // searches below.
    Key(t + 40, VK_ESC);
  }
  Find(400, 't', "needle");
  At(600, [] { EXPECT_EQ(viewState.viewAddress, 0x5000000u) << "above 16 MB only"; });
  // An end past the space: refused by the dialog, then by both repeat searches.
  Find(700, 'h', "6e 65", nullptr, "6400000");
  At(1900, [this] {
    EXPECT_TRUE(Showed("Address is out of range.", 700, 1900));
    EXPECT_EQ(viewState.viewAddress, 0x5000000u);
  });
  // With the view at 0 a repeat search has a valid start, so the refusals that follow can only
  // come from the end kept from the dialog.
  GoTo(2000, "0");
  for (uint64_t t : {2200, 3400}) {
    Ctrl(t, t == 2200 ? 'n' : 'x');
    At(t + 1100, [this, t] {
      EXPECT_TRUE(Showed("Address is out of range.", t, t + 1100)) << t;
      EXPECT_EQ(viewState.viewAddress, 0u) << t;
    });
  }
  Find(4600, 'h', "6e 65", nullptr, "63FFFFF");
  At(4800, [] { EXPECT_EQ(viewState.viewAddress, 0x5000000u) << "an end at the last address"; });
  Close(4900);
  EXPECT_EQ(Run(), 0);
}

// One byte fits at the very last address, so the search has to include it. The view then goes to
// 0xFFFFFFFF, above the highest address that can be typed, and is not pulled back to 0xFFFFFF00.
TEST_F(SpaceTest, AOneBytePatternAtTheTopOf4GbIsFoundOverTheWholeSpace) {
  memory.last_address = k4GbLast;
  memory.holes = {{0x1000000, k4GbLast}};
  memory.Put(k4GbLast, "\x4D", 1);
  Find(200, 'h', "4d");
  At(1400, [] { EXPECT_EQ(viewState.viewAddress, k4GbLast); });
  Close(1500);
  EXPECT_EQ(Run(), 0);
}

// A repeat starts one past the view, here 0x100000000, which in 32 bits would be 0. The "x" at
// 0x100 is the bait: a wrapped search would find it again and move the view there.
TEST_F(SpaceTest, ARepeatSearchAtTheTopOf4GbHasNoStart) {
  memory.last_address = k4GbLast;
  memory.gdt_address = k4GbLast;
  memory.Put(0x100, "x", 1);
  Find(200, 't', "x");
  At(400, [] { EXPECT_EQ(viewState.viewAddress, 0x100u); });
  Ctrl(500, 'g');
  Ctrl(600, 'n');
  At(1700, [this] {
    EXPECT_TRUE(Showed("Address is out of range.", 600, 1700));
    EXPECT_EQ(viewState.viewAddress, k4GbLast) << "no search from 0";
  });
  Close(1800);
  EXPECT_EQ(Run(), 0);
}

TEST_F(SpaceTest, ABackwardRepeatFromTheTopOf4GbSearchesNoFurtherThanTheSpace) {
  memory.last_address = k4GbLast;
  memory.gdt_address = k4GbLast;
  memory.Put(0xFFFFFF10, "xyz", 3);
  memory.Put(0xFFFFFFF0, "xyz", 3);
  // The typed range leaves only the top 256 bytes to search, with a match near each end of it.
  Find(200, 't', "xyz", "FFFFFF00", "FFFFFFFF");
  At(400, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFF10u); });
  Ctrl(500, 'g');
  At(510, [this] {
    ASSERT_EQ(viewState.viewAddress, k4GbLast);
    // Drops the mappings made so far, so that the check at 700 sees only those of the backward
    // search and of the view it leads to.
    memory.log.clear();
  });
  Ctrl(600, 'p');
  At(700, [this] {
    EXPECT_EQ(viewState.viewAddress, 0xFFFFFFF0u) << "the highest below the view";
    // A mapping past 0xFFFFFFFF would show up here as a small address, since the recorded values
    // are 32 bits wide.
    for (ULONG mapped : memory.AddressesOf(DEVFN_MAP)) {
      EXPECT_GE(mapped, 0xFFFFFF00u) << "a mapping past the space wraps to its start";
    }
  });
  Ctrl(800, 'p');
  At(900, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFF10u); });
  // The view is now on the lower match and nothing in the range lies below it, so the search must
  // report that instead of going round to 0xFFFFFFF0.
  Ctrl(1000, 'p');
  At(2100, [this] { EXPECT_TRUE(Showed("Text not found.", 1000, 2100)); });
  Close(2200);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

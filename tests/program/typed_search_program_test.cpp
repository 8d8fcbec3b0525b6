// The searches as people type them, in the whole program on the virtual clock: a hex
// value typed whole and as a 0x number, hex patterns that are malformed (flashed, the stored pattern kept), bytes that may be
// anything and how the field shows them back, texts in either case after (?i), and the
// backward repeats Ctrl+P and Ctrl+R.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "whole_program.h"

namespace testing_program {
namespace {

using TypedSearchTest = WholeProgram;

constexpr char kMalformed[] = "Hex pattern is malformed.";

TEST_F(TypedSearchTest, AHexValueIsSearchedAsTypedAndShownBackAsBytes) {
  memory.Put(0x3000, "\xEF\xBE\xAD\xDE", 4);  // 0xDEADBEEF in the processor's order
  memory.Put(0x4000, "\xDE\xAD\xBE\xEF", 4);
  Find(200, 'h', "DEADBEEF");
  At(400, [] { EXPECT_EQ(viewState.viewAddress, 0x4000u) << "the bytes in the order typed"; });
  Ctrl(500, 'h');
  At(510, [] { EXPECT_EQ(FocusText(), "de ad be ef "); });
  Key(520, VK_ESC);
  Find(600, 'h', "0xDEADBEEF");
  At(800, [] { EXPECT_EQ(viewState.viewAddress, 0x3000u) << "a number, lowest byte first"; });
  Ctrl(900, 'h');
  At(910, [] { EXPECT_EQ(FocusText(), "ef be ad de "); });
  Key(920, VK_ESC);
  Close(1000);
  EXPECT_EQ(Run(), 0);
}

TEST_F(TypedSearchTest, AMalformedHexPatternIsFlashedAndTheStoredPatternStays) {
  memory.Put(0x1800, "MZ", 2);
  Find(200, 'h', "4d 5a");
  At(400, [] { ASSERT_EQ(viewState.viewAddress, 0x1800u); });
  const char* const malformed[] = {"1FF",   "0x",    "?? 4d",          "4d ??",
                                   "-0x10", "+4d5a", "0x1 0x123456789", "0102030405060708 09"};
  uint64_t t = 500;
  for (const char* typed : malformed) {
    Key(t, VK_F9);
    Find(t + 10, 'h', typed, "2000");
    At(t + 200, [this, typed, t] {
      EXPECT_TRUE(Showed(kMalformed, t + 100, t + 200)) << "'" << typed << "'";
    });
    At(t + 1300, [this, typed, t] {
      EXPECT_EQ(Text().find(kMalformed), std::string::npos) << "the flash is over";
      EXPECT_FALSE(Showed("Searching...", t, t + 1300)) << "'" << typed << "'";
      EXPECT_EQ(viewState.searchStart, 0x2000u) << "the range is stored first";
      ASSERT_EQ(viewState.hexPatternLen, 2) << "'" << typed << "'";
      EXPECT_EQ(viewState.hexPattern[0], 0x4D);
      EXPECT_EQ(viewState.hexPattern[1], 0x5A);
      EXPECT_EQ(viewState.viewAddress, 0x1800u);
      EXPECT_EQ(RunStateName(), "frozen") << "the dialog ends with 0";
    });
    Key(t + 1310, VK_F10);
    t += 1400;
  }
  Ctrl(t, 'h');
  At(t + 10, [] { EXPECT_EQ(FocusText(), "4d 5a ") << "the field shows the stored pattern"; });
  Key(t + 20, VK_ESC);
  Close(t + 100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(TypedSearchTest, BytesThatMayBeAnythingMatchAnyByteAndShowBackAsQuestionMarks) {
  memory.Put(0x2000, "MZ\x00\x00PE", 6);
  memory.Put(0x2800, "MZ\x11\x22PE", 6);
  memory.Put(0x3000, "MZ\x11\x22PF", 6);
  Find(200, 'h', "4d 5a ?? ?? 50 45");
  At(400, [] { EXPECT_EQ(viewState.viewAddress, 0x2000u); });
  Ctrl(410, 'x');
  At(420, [] { EXPECT_EQ(viewState.viewAddress, 0x2800u); });
  Ctrl(430, 'x');
  At(1500, [this] {
    EXPECT_TRUE(Showed("Data not found.", 430, 1430)) << "the bytes that count, count";
    EXPECT_EQ(viewState.viewAddress, 0x2800u);
  });
  Ctrl(1600, 'h');
  At(1610, [] { EXPECT_EQ(FocusText(), "4d 5a ?? ?? 50 45 "); });
  Key(1620, VK_NEWLINE);  // the text shown back searches the same pattern
  At(1800, [] { EXPECT_EQ(viewState.viewAddress, 0x2000u); });
  Close(1900);
  EXPECT_EQ(Run(), 0);
}

TEST_F(TypedSearchTest, ATextAfterTheCaselessPrefixMatchesLettersInEitherCase) {
  memory.Put(0x1500, "NeEdLe-1", 8);
  memory.Put(0x1800, "needle-1", 8);
  memory.Put(0x1900, "needle=1", 8);
  memory.Put(0x1A00, "(?I)", 4);
  Find(200, 't', "NEEDLE-1");
  At(1400, [this] { EXPECT_TRUE(Showed("Text not found.", 200, 1400)) << "exact without it"; });
  Find(1500, 't', "(?i)NEEDLE-1");
  At(1700, [] {
    EXPECT_EQ(viewState.viewAddress, 0x1500u);
    EXPECT_STREQ(viewState.searchText, "(?i)NEEDLE-1") << "stored with its prefix";
  });
  Ctrl(1710, 'n');
  At(1720, [] { EXPECT_EQ(viewState.viewAddress, 0x1800u) << "the repeat is caseless too"; });
  Ctrl(1730, 't');
  At(1740, [] { EXPECT_EQ(FocusText(), "(?i)NEEDLE-1"); });
  Key(1750, VK_ESC);
  Find(1800, 't', "(?i)(?i)");
  At(2000, [] { EXPECT_EQ(viewState.viewAddress, 0x1A00u) << "the rest is literal"; });
  // The prefix alone is nothing to search for, as an empty field.
  Find(2100, 't', "(?i)");
  At(2300, [this] {
    EXPECT_FALSE(Showed("Searching...", 2100, 2300));
    EXPECT_STREQ(viewState.searchText, "(?i)(?i)");
  });
  Close(2400);
  EXPECT_EQ(Run(), 0);
}

TEST_F(TypedSearchTest, TheTextFieldTakesSixteenCharactersAfterThePrefix) {
  Find(200, 't', "(?i)abcdefghijklmnopqrstuvwxyz");
  At(1400, [] { EXPECT_STREQ(viewState.searchText, "(?i)abcdefghijklmnop"); });
  Find(1500, 't', "abcdefghijklmnopqrstuvwxyz");
  At(2700, [] { EXPECT_STREQ(viewState.searchText, "abcdefghijklmnop") << "16 without it"; });
  Close(2800);
  EXPECT_EQ(Run(), 0);
}

// One backward repeat: the search stored, the view it starts from and where it ends.
struct BackwardRow {
  const char* name;
  char key;           // 'r' repeats the hex search "aa bb", 'p' the text search "(?i)ab"
  const char* start;  // the stored start, as typed
  PhysAddr view;
  PhysAddr to;        // where the view ends
  const char* flash;  // the text flashed, or null for none
};

class BackwardRepeatTest : public WholeProgram,
                           public ::testing::WithParamInterface<BackwardRow> {};

TEST_P(BackwardRepeatTest, FindsTheHighestMatchFromTheStoredStartToBelowTheView) {
  const BackwardRow& row = GetParam();
  for (PhysAddr at : {0x500, 0x1000, 0x2000, 0x2FFF, 0xFFFFF0}) memory.Put(at, "\xAA\xBB", 2);
  memory.Put(0x1800, "Ab", 2);
  memory.Put(0x2800, "aB", 2);
  memory.Put(0xFFFFFF, "\xCC", 1);
  if (row.view == 0xFFFFFF) {
    Find(200, 'h', "cc", "0", "FFFFFF");  // a match puts the view past the highest it steps to
  } else {
    char view[20];
    std::snprintf(view, sizeof view, "%llx", static_cast<unsigned long long>(row.view));
    GoTo(200, view);
  }
  // A range of one byte is refused, and stores the start and the pattern.
  Find(400, row.key == 'r' ? 'h' : 't', row.key == 'r' ? "aa bb" : "(?i)ab", row.start,
       row.start);
  Key(1600, VK_F9);
  At(1610, [row] { ASSERT_EQ(viewState.viewAddress, row.view) << row.name; });
  Ctrl(1700, row.key);
  At(2900, [this, row] {
    EXPECT_EQ(viewState.viewAddress, row.to) << row.name;
    for (const char* text : {"Data not found.", "Text not found.", "Address is out of range.",
                             "Start must be less than End."}) {
      EXPECT_EQ(Showed(text, 1700, 2800), row.flash && std::string(row.flash) == text)
          << row.name << ": " << text;
    }
    EXPECT_EQ(RunStateName(), "live") << row.name << ": a repeat search always ends Live";
  });
  Close(3000);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BackwardRepeatTest,
    ::testing::Values(
        BackwardRow{"HighestBelowTheView", 'r', "800", 0x2800, 0x2000, nullptr},
        BackwardRow{"AMatchAtTheViewIsPassedOver", 'r', "800", 0x2000, 0x1000, nullptr},
        BackwardRow{"AMatchMayRunIntoTheView", 'r', "800", 0x3000, 0x2FFF, nullptr},
        BackwardRow{"AMatchAtTheStoredStart", 'r', "1000", 0x1800, 0x1000, nullptr},
        BackwardRow{"NoneFromTheStoredStart", 'r', "1001", 0x2000, 0x2000, "Data not found."},
        BackwardRow{"FromZero", 'r', "0", 0x1000, 0x500, nullptr},
        BackwardRow{"FromTheSpacesLastByte", 'r', "800", 0xFFFFFF, 0xFFFFF0, nullptr},
        BackwardRow{"StartAtTheView", 'r', "2000", 0x2000, 0x2000,
                    "Start must be less than End."},
        BackwardRow{"StartAboveTheSpace", 'r', "1000000", 0x2000, 0x2000,
                    "Address is out of range."},
        BackwardRow{"TextInEitherCase", 'p', "0", 0x2801, 0x2800, nullptr},
        BackwardRow{"TextBelowAnother", 'p', "0", 0x2800, 0x1800, nullptr},
        BackwardRow{"NoText", 'p', "0", 0x1800, 0x1800, "Text not found."},
        BackwardRow{"TextStartAtTheView", 'p', "1800", 0x1800, 0x1800,
                    "Start must be less than End."}),
    [](const ::testing::TestParamInfo<BackwardRow>& row) { return std::string(row.param.name); });

TEST_F(TypedSearchTest, TheBackwardRepeatsDoNothingAtAllBeforeTheFirstSearch) {
  Key(200, VK_F9);
  Ctrl(210, 'p');
  Ctrl(220, 'r');
  At(230, [this] {
    EXPECT_EQ(RunStateName(), "frozen");
    EXPECT_FALSE(Showed("Searching...", 200, 230));
  });
  Close(300);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

// Change marks in the whole program: QUANDREL_MARKS as the program reads it (the values
// the start-up accepts are the configuration's, tests/config), and the marks' count over
// ticks, freezing, moves and unfreezing on the virtual clock.
#include <gtest/gtest.h>
#include <os2.h>

#include <cstring>
#include <string>
#include <vector>

#include "scoped_variable.h"
#include "whole_program.h"

namespace testing_program {
namespace {

struct MarksValue {
  const char* value;  // null: unset
  USHORT marksOn;     // what the program reads
};

TEST(MarksSetting, OnlyOneTurnsMarksOn) {
  const MarksValue rows[] = {
      {"1", 1},   {"0", 0},  {"", 0},   {nullptr, 0},
      {"2", 0},   {"yes", 0}, {"1 ", 0}, {"01", 0},
      {"\x1b]0;x\x07\xC3\xA9", 0},
  };
  FreshProgramState fresh;
  os2::VirtualClock clock;
  os2::PlatformStart(&clock, nullptr);
  for (const MarksValue& row : rows) {
    const std::string name = "row " + std::to_string(&row - rows);
    ScopedVariable marks("QUANDREL_MARKS", row.value);
    pageCache.marksOn = 2;
    ReadMarksSetting();
    EXPECT_EQ(pageCache.marksOn, row.marksOn) << name;
  }
  os2::PlatformStop();
}

// The whole program with QUANDREL_MARKS set to a value (null: unset).
class MarksProgram : public WholeProgram {
 public:
  explicit MarksProgram(const char* value = "1") : marks_("QUANDREL_MARKS", value) {}

  // The page positions (16 * row + column) that the last desktop shows marked. Fails when
  // the three cells of a position disagree or show neither the page's nor the mark's
  // attribute.
  std::vector<int> Marked() const {
    int col = 0;
    int row = 0;
    TopLeftCell(DesktopRect(mainWindow.hwndClient), &col, &row);
    const screens::CellGrid& shown = headless->last();
    std::vector<int> marked;
    for (int p = 0; p < PAGE_BYTES; ++p) {
      const int r = row + p / 16, j = p % 16;
      const uint8_t high = shown.at(col + HEX_COL + 3 * j, r).attr;
      const uint8_t low = shown.at(col + HEX_COL + 3 * j + 1, r).attr;
      const uint8_t character = shown.at(col + CHAR_COL + j, r).attr;
      EXPECT_TRUE(high == low && low == character) << "position " << p;
      EXPECT_TRUE(character == PAGE_ATTRIBUTE || character == MARK_ATTRIBUTE) << "position " << p;
      if (character == MARK_ATTRIBUTE) marked.push_back(p);
    }
    return marked;
  }

  // Looks at the desktop 60 ms after each tick of the 125 ms schedule from tick first to
  // tick last (ticks at 125 * k ms); *seen gets 'M' when only position p is marked, '-'
  // when nothing is, '?' otherwise.
  void WatchTicks(int first, int last, int p, std::string* seen) {
    for (int k = first; k <= last; ++k) {
      At(125 * static_cast<uint64_t>(k) + 60, [this, p, seen] {
        std::vector<int> marked = Marked();
        *seen += marked.empty() ? '-' : marked == std::vector<int>{p} ? 'M' : '?';
      });
    }
  }

 private:
  ScopedVariable marks_;
};

struct CountRow {
  const char* value;     // QUANDREL_MARKS
  const char* expected;  // what WatchTicks sees from tick 8 to tick 18
};

class MarkCount : public MarksProgram, public ::testing::WithParamInterface<CountRow> {
 public:
  MarkCount() : MarksProgram(GetParam().value) {}
};

TEST_P(MarkCount, AChangeIsMarkedOnItsTickAndTheSevenAfterIt) {
  At(1060, [this] { memory.bytes[5] = 0x42; });  // tick 9 at 1125 finds it
  std::string seen;
  WatchTicks(8, 18, 5, &seen);
  Close(2400);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(MarksOnAndOff, MarkCount,
                         ::testing::Values(CountRow{"1", "-MMMMMMMM--"},
                                           CountRow{nullptr, "-----------"},
                                           CountRow{"0", "-----------"}),
                         [](const auto& row) {
                           return std::string(row.param.value ? row.param.value : "unset");
                         });

TEST_F(MarksProgram, FreezingPausesTheCount) {
  At(1060, [this] { memory.bytes[5] = 0x42; });  // marked by the ticks at 1125 and 1250
  Key(1280, VK_F9);
  // F10 starts the timer afresh: ticks at 3215, 3340 ... 3840 count the six left; the
  // one at 3965 ends the mark.
  Key(3090, VK_F10);
  std::string seen;
  WatchTicks(8, 33, 5, &seen);
  Close(4300);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, "-" + std::string(23, 'M') + "--");
}

TEST_F(MarksProgram, AMoveOrAScanStepClearsEveryMarkAndMarksNothing) {
  At(1060, [this] { memory.bytes[5] = 0x42; });
  At(1185, [this] { EXPECT_EQ(Marked(), std::vector<int>{5}); });
  Key(1200, VK_RIGHT);  // the view at 1: every byte on the page moves
  At(1310, [this] {
    EXPECT_EQ(PageAddress(0), "00000001");
    EXPECT_EQ(Marked(), std::vector<int>{}) << "the tick at 1250 showed another address";
  });
  At(1320, [this] { memory.bytes[0x20] = 0x42; });
  At(1435, [this] { EXPECT_EQ(Marked(), std::vector<int>{0x1F}) << "same address again"; });
  Ctrl(1450, 'f');
  for (uint64_t t = 1510; t < 2000; t += 125) {
    At(t, [this] {
      std::memset(memory.bytes.data() + viewState.viewAddress, 0x33 + (viewState.viewAddress & 0xFF),
                  0x200);
    });
    At(t + 100, [this] { EXPECT_EQ(Marked(), std::vector<int>{}) << "a scan step moved the view"; });
  }
  Close(2100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(MarksProgram, UnfreezingMarksWhatChangedWhileFrozen) {
  Key(1060, VK_F9);
  At(1100, [this] { memory.bytes[7] = 0x42; });
  At(1560, [this] {
    EXPECT_EQ(Marked(), std::vector<int>{});
    EXPECT_EQ(pageCache.bytes[7], 0xFF) << "frozen: no tick";
  });
  Key(1590, VK_F10);  // the next tick, at 1715, compares with the frozen page
  At(1780, [this] {
    EXPECT_EQ(pageCache.bytes[7], 0x42);
    EXPECT_EQ(Marked(), std::vector<int>{7});
  });
  Close(1900);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

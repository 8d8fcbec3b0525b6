// The whole program's run states, timer rules, stepping, scans, freezing and table jumps,
// driven by scripted keys on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "whole_program.h"

namespace testing_program {
namespace {

// Each test writes its whole script first with calls such as Key, Ctrl and At, and Run() then
// plays it on the virtual clock. The lambdas given to At therefore run after the loops that made
// them have ended, so they must copy any loop local they use.
class RunStatesTest : public WholeProgram {
 public:
  // Fills the memory around the view, as far as a few ticks of scanning reach, with one
  // value.
  void FillAt(uint64_t t_ms, BYTE value) {
    // The view address is read when the script reaches t_ms, not when FillAt is called, so the
    // fill lands wherever a scan or jump has taken the view by then.
    At(t_ms, [this, value] {
      // The fill starts 32 KB below the view, or at 0 when there is less room, and runs for 64 KB.
      // At the highest view address, 0xFFFF00, it covers 0xFF7F00 up to 0x1007F00, which still
      // fits because bytes extends 64 KB past 16 MB.
      PhysAddr from = viewState.viewAddress > 0x8000 ? viewState.viewAddress - 0x8000 : 0;
      std::memset(memory.bytes.data() + from, value, 0x10000);
    });
  }
};

TEST_F(RunStatesTest, EveryStateAndEventBehavesAsTheTableSays) {
  struct Row {
    const char* from;   // live, forward, backward, frozen
    const char* event;  // a name for the failing row
    std::function<void(RunStatesTest*, uint64_t)> send;
    const char* to;
    const char* menu;   // Stop, Freeze, UnFreeze: + enabled, - disabled
    // Whether the page still picks up changes in memory after the event; false where the row ends
    // frozen.
    bool refreshing;
  };
  auto key = [](USHORT vk) { return [vk](RunStatesTest* t, uint64_t at) { t->Key(at, vk); }; };
  auto ctrl = [](char c) { return [c](RunStatesTest* t, uint64_t at) { t->Ctrl(at, c); }; };
  auto keys = [](USHORT a, USHORT b) {
    return [a, b](RunStatesTest* t, uint64_t at) {
      t->Key(at, a);
      t->Key(at + 5, b);
    };
  };
  // The letter opens the address entry and the key answers it 5 ms later.
  auto ctrlThen = [](char c, USHORT vk) {
    return [c, vk](RunStatesTest* t, uint64_t at) {
      t->Ctrl(at, c);
      t->Key(at + 5, vk);
    };
  };
  std::vector<Row> rows;
  // Four starting states times eleven events make 44 rows. sameMenu is the menu string expected
  // when the event leaves the starting state alone.
  for (const char* from : {"live", "forward", "backward", "frozen"}) {
    std::string f = from;
    bool frozen = f == "frozen";
    bool scanning = f == "forward" || f == "backward";
    const char* sameMenu = frozen ? "--+" : scanning ? "++-" : "-+-";
    rows.push_back({from, "Scan Forward", ctrl('f'), "forward", "++-", true});
    rows.push_back({from, "Scan Backward", ctrl('b'), "backward", "++-", true});
    // A disabled item's accelerator does not arrive.
    rows.push_back({from, "F8", key(VK_F8), scanning ? "live" : from,
                    scanning ? "-+-" : sameMenu, !frozen});
    rows.push_back({from, "F9", key(VK_F9), "frozen", "--+", false});
    // UnFreeze is enabled only in a frozen view, so from the other three states F10 must change
    // nothing.
    rows.push_back({from, "F10", key(VK_F10), frozen ? "live" : from, frozen ? "-+-" : sameMenu,
                    true});
    rows.push_back({from, "accepted step", key(VK_RIGHT), "live", "-+-", true});
    rows.push_back({from, "table jump", ctrl('g'), "live", "-+-", true});
    rows.push_back({from, "address entry Ok", ctrlThen('a', VK_NEWLINE), "live", "-+-", true});
    rows.push_back({from, "address entry Cancel", ctrlThen('a', VK_ESC), from, sameMenu, !frozen});
    rows.push_back({from, "About box", keys(VK_F1, VK_NEWLINE), from, sameMenu, !frozen});
    rows.push_back({from, "Next text without a text", ctrl('n'), from, sameMenu, !frozen});
  }

  // Far from both limits, so that no scan ends during a row.
  Ctrl(100, 'g');
  // A row takes 390 ms of virtual time, so row i begins at 200 + 390 * i. The fill value runs from
  // 1 to 44, so no row can pass on bytes left by an earlier one, nor on the 0xFF of untouched
  // memory.
  uint64_t t = 200;
  BYTE fill = 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    std::string from = row.from;
    // Back to Live with two accepted steps, then into the row's state.
    Key(t, VK_RIGHT);
    // One byte right and one byte left cancel out, so the reset does not make the view drift from
    // row to row.
    Key(t + 5, VK_LEFT);
    t += 10;
    if (from == "forward") Ctrl(t, 'f');
    if (from == "backward") Ctrl(t, 'b');
    if (from == "frozen") Key(t, VK_F9);
    t += 10;
    // A failed ASSERT here leaves only this lambda; the rest of the script still plays.
    At(t, [from, i] { ASSERT_EQ(RunStateName(), from) << "row " << i << " did not start there"; });
    t += 10;
    row.send(this, t);
    t += 50;
    // Memory changes only after the event has settled. The 300 ms that follow hold at least two
    // 125 ms ticks, so a running timer must have copied the new value into the page and a stopped
    // one cannot have.
    FillAt(t, fill);
    t += 300;
    // Capturing row by reference is sound because rows no longer grows and outlives Run(); i and
    // fill change with each pass and are copied.
    At(t, [this, &row, i, fill] {
      std::string where = "row " + std::to_string(i) + ": " + row.from + " + " + row.event;
      EXPECT_EQ(RunStateName(), row.to) << where;
      EXPECT_EQ(MenuState(), row.menu) << where;
      EXPECT_EQ(pageCache.bytes[0] == fill, row.refreshing) << where;
    });
    t += 10;
    ++fill;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(RunStatesTest, StepsAreRefusedPastTheLimitsAndBelowZero) {
  // Left and Right move by 1, Up and Down by 0x10, the page keys by 0x100, Home and End by 0x1000.
  // A step that would overshoot is refused whole, not shortened: 0xFFFE01 + 0x100 is 0xFFFF01, one
  // past the limit, so the view stays at 0xFFFE01.
  struct Row {
    const char* start;
    USHORT vk;
    PhysAddr to;  // equal to the start when refused
  } rows[] = {
      {"8", VK_UP, 0x8},           {"8", VK_LEFT, 0x7},        {"0", VK_LEFT, 0x0},
      {"FFFF00", VK_RIGHT, 0xFFFF00}, {"FFFEFF", VK_RIGHT, 0xFFFF00},
      {"FFFF", VK_HOME, 0xEFFF},    {"FFF", VK_HOME, 0xFFF},    {"1000", VK_HOME, 0x0},
      {"FFFEFF", VK_END, 0xFFFEFF}, {"FFEF00", VK_END, 0xFFFF00}, {"50", VK_PAGEUP, 0x50},
      {"150", VK_PAGEUP, 0x50},     {"FFFE00", VK_PAGEDOWN, 0xFFFF00},
      {"FFFE01", VK_PAGEDOWN, 0xFFFE01}, {"100", VK_DOWN, 0x110},
  };
  uint64_t t = 200;
  for (const Row& row : rows) {
    GoTo(t, row.start);
    Key(t + 100, row.vk);
    // A refused step holds the program for a second, from t + 100 to t + 1100, so the check and
    // the next row wait until that is over.
    At(t + 1300, [row] {
      EXPECT_EQ(viewState.viewAddress, row.to) << row.start << " key " << row.vk;
    });
    t += 1400;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

TEST_F(RunStatesTest, ARefusedStepFlashesForOneSecondAndLeavesTheRunState) {
  GoTo(200, "8");
  Ctrl(310, 'f');
  Key(320, VK_HOME);  // 0x8 - 0x1000 wraps below 0
  // The ticks due from 375 to 1250 fall within the flash and together give a single step, 0x8 +
  // 0x10 = 0x18. The check at 1330 comes before the next tick at 1375, which would move the view
  // again.
  At(1330, [this] {
    // No tick during the flash; the one that fell due meanwhile came right after it.
    EXPECT_EQ(viewState.viewAddress, 0x18u);
    EXPECT_EQ(RunStateName(), "forward") << "a refused step leaves a scan running";
    std::vector<uint64_t> shown = TimesShowing("Address is out of range.");
    // front() and back() below need a non-empty vector, hence the fatal check.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 320u);
    EXPECT_EQ(shown.back(), 320u) << "the thread slept for the whole second";
    EXPECT_EQ(Text().find("Address is out of range."), std::string::npos);
  });
  Key(1400, VK_F9);
  Key(1410, VK_HOME);  // below 0 again
  At(2500, [this] {
    EXPECT_EQ(RunStateName(), "frozen") << "a refused step leaves a frozen view frozen";
    EXPECT_EQ(MenuState(), "--+");
  });
  Close(2600);
  EXPECT_EQ(Run(), 0);
}

TEST_F(RunStatesTest, ScansStopSilentlyAtBothLimits) {
  struct Row {
    const char* start;
    char direction;
    // The tick that finds no room for a full row ends the scan without moving, so the last address
    // repeats. From 0xFFFEF8 the next row would be 0xFFFF08, past 0xFFFF00, so the view never
    // moves.
    std::vector<PhysAddr> shown;  // the addresses of the following ticks
  } rows[] = {
      {"FFFEF0", 'f', {0xFFFF00, 0xFFFF00, 0xFFFF00}},
      {"FFFEF8", 'f', {0xFFFEF8, 0xFFFEF8}},
      {"25", 'b', {0x15, 0x05, 0x05}},
      {"20", 'b', {0x10, 0x00, 0x00}},
  };
  uint64_t t = 200;
  for (const Row& row : rows) {
    GoTo(t, row.start);
    // Ticks come every 125 ms from 0; the scan starts just after one.
    uint64_t start = (t / 125 + 1) * 125 + 10;
    Ctrl(start, row.direction);
    for (size_t i = 0; i < row.shown.size(); ++i) {
      At(start + 125 * (i + 1) + 5, [row, i] {
        EXPECT_EQ(viewState.viewAddress, row.shown[i]) << row.start << " tick " << i + 1;
      });
    }
    At(start + 125 * (row.shown.size() + 1) + 5, [this, row] {
      EXPECT_EQ(RunStateName(), "live") << row.start << ": the scan has ended";
      EXPECT_EQ(MenuState(), "-+-");
    });
    t = start + 125 * (row.shown.size() + 2);
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

TEST_F(RunStatesTest, FreezeKeepsThePageAndUnfreezeNeverResumesAScan) {
  FillAt(100, 0x11);
  At(200, [] { EXPECT_EQ(pageCache.bytes[0], 0x11); });
  Ctrl(210, 'f');
  Key(400, VK_F9);
  // The ticks that would fall between 410 and 800 would show 0x22 if freezing had left the timer
  // running.
  FillAt(410, 0x22);
  At(800, [this] {
    EXPECT_EQ(pageCache.bytes[0], 0x11) << "frozen: no refresh";
    EXPECT_EQ(MenuState(), "--+");
  });
  Key(810, VK_F10);
  // The 190 ms since F10 leave room for a full 125 ms period, so the page has been read again even
  // if the timer restarted from zero.
  At(1000, [this] {
    EXPECT_EQ(pageCache.bytes[0], 0x22);
    EXPECT_EQ(RunStateName(), "live") << "the scan was cancelled, not suspended";
    EXPECT_EQ(MenuState(), "-+-");
  });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(RunStatesTest, TableJumpsShowTheAddressTheDeviceReports) {
  memory.Put(kGdtAddress, "GDT!", 4);
  memory.Put(kIdtAddress, "IDT!", 4);
  Key(200, VK_F9);
  Ctrl(300, 'g');
  // Only 10 ms after the jump, before a tick is due: the address column must already be right,
  // while the bytes are checked later, at 460.
  At(310, [] {
    EXPECT_EQ(viewState.viewAddress, kGdtAddress);
    EXPECT_EQ(PageAddress(0), "00FA0000") << "the address column at once";
    EXPECT_EQ(RunStateName(), "live") << "a jump unfreezes";
  });
  At(460, [] { EXPECT_EQ(std::memcmp(pageCache.bytes, "GDT!", 4), 0) << "the bytes at the next tick"; });
  Ctrl(500, 'i');
  At(640, [] {
    EXPECT_EQ(viewState.viewAddress, kIdtAddress);
    // The second row of the page starts 0x10 above the IDT address 0x00FB0800.
    EXPECT_EQ(PageAddress(1), "00FB0810");
    EXPECT_EQ(std::memcmp(pageCache.bytes, "IDT!", 4), 0);
  });
  Close(700);
  EXPECT_EQ(Run(), 0);
  std::vector<USHORT> f = memory.Functions();
  const USHORT jump[] = {DEVFN_UNMAP, DEVFN_MAP_GDT};
  // The two requests must be adjacent in the log: the old mapping is released directly before the
  // GDT is mapped. std::search returns end() when no such pair exists.
  EXPECT_NE(std::search(f.begin(), f.end(), std::begin(jump), std::end(jump)), f.end());
}

}  // namespace
}  // namespace testing_program

// The dialogs of the whole program, the repeat searches and the About box, driven by
// scripted keys on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "whole_program.h"

namespace testing_program {
namespace {

using DialogsTest = WholeProgram;

// The entry is read through the focused field, first at the start view of 0 and again after a
// move, so it has to be filled from the view each time it opens. The view is checked after Escape
// because by then the field holds a different, typed address.
TEST_F(DialogsTest, TheAddressEntryShowsTheViewAddress) {
  Ctrl(200, 'a');
  At(210, [] { EXPECT_EQ(FocusText(), "00000000"); });
  Key(220, VK_ESC);
  GoTo(300, "b8000");
  Ctrl(400, 'a');
  At(410, [] { EXPECT_EQ(FocusText(), "000B8000"); });
  // Eleven characters are typed and ten stay: the final 9 is dropped, leaving 0x12345678.
  Replace(420, "0x123456789");
  At(450, [] { EXPECT_EQ(FocusText(), "0x12345678") << "the prefix and eight digits at most"; });
  Key(460, VK_ESC);
  At(470, [] { EXPECT_EQ(viewState.viewAddress, 0xB8000u) << "Cancel changes nothing"; });
  Close(500);
  EXPECT_EQ(Run(), 0);
}

// The table fixes how typed text becomes an address. FFFF00 is the highest value accepted and
// FFFF01 is already refused. Reading stops at the first character that is not a hex digit, so 20zz
// gives 0x20. Text with no number in it, such as zz or a lone minus, keeps the view without a
// message, yet a bare 0x counts as zero.
TEST_F(DialogsTest, EveryOkOfTheAddressEntryEndsLive) {
  struct Row {
    const char* typed;
    PhysAddr to;
    bool refused;
  } rows[] = {
      {"b8000", 0xB8000, false},   {"FFFF00", 0xFFFF00, false}, {"FFFF01", 0x100, true},
      {"FFFFFFFF", 0x100, true},   {"  20", 0x20, false},       {"20zz", 0x20, false},
      {"-1", 0x100, true},         {"", 0x100, false},          {"zz", 0x100, false},
      {"0x10", 0x10, false},       {"-", 0x100, false},         {"0XB8000", 0xB8000, false},
      {"0xb_8000", 0xB8000, false}, {"0x", 0x0, false},          {"123456789", 0x100, true},
  };
  uint64_t t = 200;
  for (const Row& row : rows) {
    // Each row starts from view 100, so a result of 0x100 means that OK left the view alone,
    // whatever the row before it did.
    GoTo(t, "100");
    // Freezing first gives the check for "live" its meaning: the state has to be changed by OK, on
    // refused and empty input as well.
    Key(t + 100, VK_F9);
    Ctrl(t + 110, 'a');
    Replace(t + 111, row.typed);
    Key(t + 140, VK_NEWLINE);
    // The step runs inside Run(), after the loop has moved t on, so the row and its time are
    // captured by value.
    At(t + 1300, [this, row, t] {
      EXPECT_EQ(viewState.viewAddress, row.to) << "'" << row.typed << "'";
      EXPECT_EQ(RunStateName(), "live") << "'" << row.typed << "'";
      EXPECT_EQ(Showed("Address is out of range.", t + 140, t + 1300), row.refused)
          << "'" << row.typed << "'";
    });
    // Rows are 1400 ms apart, and the check at 1300 ms falls before the next row begins, so a
    // message is counted for its own row only.
    t += 1400;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

// Nothing here presses a key that changes the run state, so "forward" is the state the program
// starts in. The About box is closed once with Enter and once with Escape, since both ways must
// leave that state alone.
TEST_F(DialogsTest, CancelledDialogsLeaveTheRunStateAsItWas) {
  Ctrl(200, 'f');
  Ctrl(210, 'a');
  Key(220, VK_ESC);
  Ctrl(230, 't');
  Key(240, VK_ESC);
  Key(250, VK_F1);
  At(260, [this] {
    EXPECT_NE(Text().find(">>>>  Q U A N D R E L  <<<<"), std::string::npos) << Text();
    EXPECT_NE(Text().find("Absolute Physical Memory Viewer"), std::string::npos);
  });
  Key(270, VK_NEWLINE);
  At(280, [] { EXPECT_EQ(RunStateName(), "forward"); });
  Key(290, VK_F1);
  Key(300, VK_ESC);
  At(310, [this] {
    EXPECT_EQ(Text().find("Q U A N D R E L"), std::string::npos) << "Escape closes the box";
    EXPECT_EQ(RunStateName(), "forward");
  });
  Close(400);
  EXPECT_EQ(Run(), 0);
}

TEST_F(DialogsTest, NoTickArrivesWhileADialogIsOpen) {
  Key(200, VK_F1);
  // Memory changes under the open box while the page cache must keep its old bytes for almost 600
  // ms. Once Enter closes the box, the cache has to pick up 0x77 by 1000.
  At(210, [this] { std::memset(memory.bytes.data(), 0x77, 0x100); });
  At(800, [] { EXPECT_NE(pageCache.bytes[0], 0x77) << "no tick while the box is open"; });
  Key(810, VK_NEWLINE);
  At(1000, [] { EXPECT_EQ(pageCache.bytes[0], 0x77) << "the refresh resumes after the box"; });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

// Tab walks from the search field to the start and then the end of the range. The range set
// through the hex dialog reappears in the text dialog, so the two share one stored copy, while the
// pattern is shown only in its own dialog.
TEST_F(DialogsTest, TheFindDialogsShowTheStoredSearch) {
  Ctrl(200, 't');
  At(210, [] { EXPECT_EQ(FocusText(), ""); });
  Key(220, VK_TAB);
  At(230, [] { EXPECT_EQ(FocusText(), "00000000"); });
  Key(240, VK_TAB);
  At(250, [] { EXPECT_EQ(FocusText(), "00FFFFFF"); });
  Key(260, VK_ESC);
  memory.Put(0x1800, "MZ", 2);
  Find(300, 'h', "4d 5a", "1000", "2000");
  At(500, [] { EXPECT_EQ(viewState.viewAddress, 0x1800u); });
  Ctrl(600, 't');
  Key(610, VK_TAB);
  At(620, [] { EXPECT_EQ(FocusText(), "00001000") << "one range for both dialogs"; });
  Key(630, VK_TAB);
  At(640, [] { EXPECT_EQ(FocusText(), "00002000"); });
  Key(650, VK_ESC);
  Ctrl(700, 'h');
  // The trailing space shows that the field is written out from the stored bytes and does not hold
  // the text as typed.
  At(710, [] { EXPECT_EQ(FocusText(), "4d 5a "); });
  Key(720, VK_ESC);
  Close(800);
  EXPECT_EQ(Run(), 0);
}

TEST_F(DialogsTest, AFoundTextMovesTheViewAndTheRepeatFindsTheNext) {
  memory.Put(0x1234, "needle", 6);
  memory.Put(0x5678, "needle", 6);
  Key(200, VK_F9);
  Find(210, 't', "needle");
  At(400, [] {
    EXPECT_EQ(viewState.viewAddress, 0x1234u);
    EXPECT_STREQ(viewState.searchText, "needle");
    EXPECT_EQ(RunStateName(), "live") << "a match unfreezes";
  });
  // The repeat starts one past the view, at 0x1235, so the match being shown is not found again
  // and the next one is at 0x5678.
  Ctrl(410, 'n');
  At(420, [] { EXPECT_EQ(viewState.viewAddress, 0x5678u); });
  // Frozen again, so that "live" at 1500 can only come from the repeat search, which this time
  // finds nothing.
  Key(430, VK_F9);
  Ctrl(440, 'n');
  At(1500, [this] {
    EXPECT_EQ(viewState.viewAddress, 0x5678u);
    EXPECT_TRUE(Showed("Text not found.", 440, 1440));
    EXPECT_EQ(RunStateName(), "live") << "a repeat search always ends Live";
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
}

// The end 1000000 is one past the last accepted address, FFFFFF. It is refused, yet it is stored
// along with the text, and that is what the reopened dialog and the repeat search then work from.
TEST_F(DialogsTest, TheFindDialogStoresTheRangeBeforeItRefusesIt) {
  Find(200, 't', "abc", nullptr, "1000000");
  At(1400, [this] {
    EXPECT_TRUE(Showed("Address is out of range.", 200, 1300));
    EXPECT_EQ(viewState.searchEnd, 0x1000000u);
    EXPECT_STREQ(viewState.searchText, "abc");
  });
  Ctrl(1500, 't');
  Key(1510, VK_TAB);
  Key(1520, VK_TAB);
  At(1530, [] { EXPECT_EQ(FocusText(), "01000000"); });
  Key(1540, VK_ESC);
  // A repeat search with the stored end above the space is refused too, and ends Live.
  Key(1600, VK_F9);
  Ctrl(1610, 'n');
  At(2700, [this] {
    EXPECT_TRUE(Showed("Address is out of range.", 1610, 2610));
    EXPECT_EQ(RunStateName(), "live");
  });
  // Equal start and end are refused, so 5 to 6 is the smallest range that can be searched. The end
  // is inclusive: the match lies on 6 itself.
  Find(2800, 't', "abc", "5", "5");
  At(4000, [this] { EXPECT_TRUE(Showed("Start must be less than End.", 2800, 3900)); });
  // This call is not wrapped in At, so the byte is in memory before Run() starts. The earlier
  // searches look for "abc" and are not affected by it.
  memory.Put(0x6, "q", 1);
  Find(4100, 't', "q", "5", "6");
  At(4300, [] { EXPECT_EQ(viewState.viewAddress, 0x6u) << "a two-byte range is searched"; });
  // An empty text closes the dialog without a message; the range typed stays stored.
  Find(4400, 't', "", "7");
  At(4600, [this] {
    EXPECT_EQ(viewState.searchStart, 0x7u);
    EXPECT_STREQ(viewState.searchText, "q");
    EXPECT_FALSE(Showed("Searching...", 4400, 4600)) << "no search";
  });
  Close(4700);
  EXPECT_EQ(Run(), 0);
}

// Unlike a repeat search, which ends live even without a match, the find dialog unfreezes only
// when it finds something.
TEST_F(DialogsTest, ASearchWithoutAMatchLeavesTheRunStateAsItWas) {
  Key(200, VK_F9);
  Find(210, 't', "absent");
  At(1400, [this] {
    EXPECT_TRUE(Showed("Text not found.", 210, 1400));
    EXPECT_EQ(RunStateName(), "frozen");
  });
  Close(1500);
  EXPECT_EQ(Run(), 0);
}

TEST_F(DialogsTest, TheByteFieldIsReadAsUpToEightHexNumbers) {
  struct Row {
    const char* typed;
    std::vector<BYTE> pattern;
  } rows[] = {
      {"4d 5a", {0x4D, 0x5A}},
      {"4D   5A", {0x4D, 0x5A}},
      {"4d5a", {0x4D, 0x5A}},
      {"1FF", {0x4D, 0x5A}},  // malformed: the pattern stored before stays
      {"-1", {0xFF}},
      {"12 zz 34", {0x12}},
      {"1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"zz", {}},
  };
  uint64_t t = 200;
  // The order of the rows matters. The malformed 1FF must follow a row that stored 4D 5A, and zz
  // must come last, because it leaves the empty pattern that the repeat search after the loop
  // needs.
  for (const Row& row : rows) {
    Find(t, 'h', row.typed);
    At(t + 1300, [row] {
      ASSERT_EQ(viewState.hexPatternLen, row.pattern.size()) << "'" << row.typed << "'";
      EXPECT_EQ(std::vector<BYTE>(viewState.hexPattern, viewState.hexPattern + row.pattern.size()),
                row.pattern)
          << "'" << row.typed << "'";
    });
    t += 1400;
  }
  // With no pattern stored, "Next hex byte sequence" does nothing at all.
  Key(t, VK_F9);
  Ctrl(t + 10, 'x');
  // A repeat search that ran would have ended live, so a state still frozen shows that the key was
  // ignored.
  At(t + 20, [] { EXPECT_EQ(RunStateName(), "frozen"); });
  Close(t + 100);
  EXPECT_EQ(Run(), 0);
}

// A match may place the view past FFFF00, the highest address the entry accepts. From FFFFFF the
// next start would be 1000000, which is out of range.
TEST_F(DialogsTest, RepeatSearchesStartJustPastTheView) {
  memory.Put(0xFFFFF8, "\xAA\xBB", 2);
  memory.Put(0xFFFFFF, "\xCC", 1);
  Find(200, 'h', "aa bb");
  At(400, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFF8u) << "above the highest view address"; });
  Find(500, 'h', "cc");
  At(700, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFFu); });
  Ctrl(800, 'x');
  At(1900, [this] { EXPECT_TRUE(Showed("Address is out of range.", 800, 1800)); });
  // The view at v and the stored end v + 1.
  Find(2000, 'h', "aa bb", "0", "101");
  At(3200, [this] {
    EXPECT_TRUE(Showed("Data not found.", 2000, 3100));
    EXPECT_EQ(viewState.searchEnd, 0x101u);
  });
  // With the view at 100 the repeat starts at 101, equal to the stored end, so it is refused as an
  // empty range.
  GoTo(3300, "100");
  Ctrl(3400, 'x');
  At(4500, [this] { EXPECT_TRUE(Showed("Start must be less than End.", 3400, 4400)); });
  // With the end at 0xFFFFFF and the view at 0x100 the search runs from 0x101.
  Find(4600, 'h', "aa bb", "0", "FFFFFF");
  GoTo(4800, "100");
  // Clearing the log here, after the move to 100 and before the repeat, makes the first map logged
  // the one that opens the search.
  At(4900, [this] { memory.log.clear(); });
  Ctrl(5000, 'x');
  At(5100, [this] {
    EXPECT_EQ(viewState.viewAddress, 0xFFFFF8u);
    std::vector<ULONG> maps = memory.AddressesOf(DEVFN_MAP);
    ASSERT_GE(maps.size(), 2u);
    EXPECT_EQ(maps[0], 0x101u);
  });
  Close(5200);
  EXPECT_EQ(Run(), 0);
}

// One request of the device as a step: the function, the address passed in and whether a
// status box was on the screen.
std::string RequestStep(const Request& r) {
  char text[40];
  // A box counts only when its handle has been replaced by a real window and that window is
  // visible. The buffer holds the longest result, "unmap", 16 hex digits and " (box)", with room
  // to spare.
  std::snprintf(text, sizeof text, "%s %lX%s", r.function == DEVFN_MAP ? "map" : "unmap",
                static_cast<unsigned long>(r.address_in),
                hwndStatusBox != INITIAL_STATUS_BOX && WinIsWindowVisible(hwndStatusBox)
                    ? " (box)"
                    : "");
  return text;
}

// The old view is mapped again while the box is still up, even when a match is about to move it.
// Only after the box has gone is it swapped for the new address. Without a match the list
// therefore ends at the remapped old view.
TEST_F(DialogsTest, ASearchReleasesTheViewMapsItsChunksAndMapsTheViewBeforeTheBoxCloses) {
  memory.Put(0x5000, "\xAA\xBB", 2);
  std::vector<std::string> steps;
  memory.on_request = [&steps](const Request& r) { steps.push_back(RequestStep(r)); };
  struct Row {
    const char* name;
    const char* view;                      // typed into the address entry first
    std::function<void(uint64_t)> script;  // from t_ms on, ends with the key that searches
    std::vector<std::string> steps;
  } rows[] = {
      {"the find dialog, a match in the first chunk", "100",
       [this](uint64_t t_ms) { Find(t_ms, 'h', "aa bb", "0", "FFFF"); },
       {"unmap 100 (box)", "map 0 (box)", "unmap 0 (box)", "map FFF0 (box)",
        "unmap FFF0 (box)", "map 100 (box)", "unmap 100", "map 5000"}},
      {"the repeat search, a match", "100", [this](uint64_t t_ms) { Ctrl(t_ms, 'x'); },
       {"unmap 100 (box)", "map 101 (box)", "unmap 101 (box)", "map FFFF (box)",
        "unmap FFFF (box)", "map 100 (box)", "unmap 100", "map 5000"}},
      {"the repeat search, no match", "5000", [this](uint64_t t_ms) { Ctrl(t_ms, 'x'); },
       {"unmap 5000 (box)", "map 5001 (box)", "unmap 5001 (box)", "map FFFF (box)",
        "unmap FFFF (box)", "map 5000 (box)"}},
  };
  uint64_t t = 200;
  // The first row also stores the pattern and the end FFFF that both repeat rows search with, so
  // it has to stay first.
  for (const Row& row : rows) {
    GoTo(t, row.view);
    // Queued ahead of the script at the same time, this drops the requests made by the move to the
    // row's view.
    At(t + 100, [&steps] { steps.clear(); });
    row.script(t + 100);
    // The whole list is compared, so one request too many, too few or out of order fails the row.
    // The references stay valid because Run() returns before steps and rows go out of scope.
    At(t + 1400, [&steps, &row] { EXPECT_EQ(steps, row.steps) << row.name; });
    t += 1500;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

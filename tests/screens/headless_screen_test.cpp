// The headless screen: scripted input on the virtual clock and the desktop as text.
#include "screens/headless/headless_screen.h"

#include <gtest/gtest.h>
#include <os2.h>

namespace {

using screens::Event;
using screens::HeadlessScreen;

TEST(HeadlessScreen, HandsOutEventsAtTheirTimesInOrder) {
  os2::VirtualClock clock;
  HeadlessScreen screen(&clock, 80, 25);
  // The keys are added out of order on purpose: 50 has to come out before 100, and the two keys at
  // 100 in the order they were added, b before c.
  screen.Key(100, screens::CharKey('b'));
  screen.Key(50, screens::CharKey('a'));
  screen.Key(100, screens::CharKey('c'));
  Event e;
  ASSERT_TRUE(screen.WaitEvent(-1, &e));
  EXPECT_EQ(e.key.ch, 'a');
  EXPECT_EQ(clock.NowMs(), 50u) << "the clock moves to the event";
  ASSERT_TRUE(screen.WaitEvent(-1, &e));
  EXPECT_EQ(e.key.ch, 'b');
  ASSERT_TRUE(screen.WaitEvent(0, &e)) << "an event of the same time is ready at once";
  EXPECT_EQ(e.key.ch, 'c');
  EXPECT_TRUE(screen.ScriptDone());
}

TEST(HeadlessScreen, ATimeoutBeforeTheNextEventOnlyAdvancesTheClock) {
  os2::VirtualClock clock;
  HeadlessScreen screen(&clock, 80, 25);
  screen.Key(300, screens::VirtualKey(VK_F1));
  Event e;
  // The waits add up to the event's time: 125 passes with nothing, 0 leaves the clock alone, and
  // 175 more reaches exactly 300, where the key must arrive and not the timeout.
  EXPECT_FALSE(screen.WaitEvent(125, &e));
  EXPECT_EQ(clock.NowMs(), 125u);
  EXPECT_FALSE(screen.WaitEvent(0, &e));
  EXPECT_EQ(clock.NowMs(), 125u);
  EXPECT_TRUE(screen.WaitEvent(175, &e)) << "an event exactly at the timeout arrives";
  EXPECT_EQ(e.key.vk, VK_F1);
}

TEST(HeadlessScreen, AnUnlimitedWaitAfterTheScriptCloses) {
  os2::VirtualClock clock;
  HeadlessScreen screen(&clock, 80, 25);
  Event e;
  EXPECT_FALSE(screen.WaitEvent(10, &e)) << "a limited wait just times out";
  // With no events left, an unlimited wait could never end, so it reports Close, which gives an
  // event loop its way out.
  ASSERT_TRUE(screen.WaitEvent(-1, &e));
  EXPECT_EQ(e.kind, Event::Kind::Close);
}

TEST(HeadlessScreen, SizesInCellsOrPixelsAndResizes) {
  os2::VirtualClock clock;
  HeadlessScreen cells(&clock, 100, 30);
  // A cell is 8 by 8 pixels: 100 columns make 800 and 30 rows make 240.
  EXPECT_EQ(cells.Size().width_px, 800);
  EXPECT_EQ(cells.Size().height_px, 240);
  HeadlessScreen odd = HeadlessScreen::InPixels(&clock, 583, 200);
  // 583 / 8 is 72.875, so 72 whole columns fit, while the width in pixels keeps the 7 left over.
  EXPECT_EQ(odd.Size().cols, 72);
  EXPECT_EQ(odd.Size().width_px, 583);
  odd.Resize(5, 40, 10);
  Event e;
  ASSERT_TRUE(odd.WaitEvent(-1, &e));
  EXPECT_EQ(e.kind, Event::Kind::Resize);
  EXPECT_EQ(odd.Size().cols, 40);
  EXPECT_EQ(odd.Size().height_px, 80);
}

TEST(HeadlessScreen, TextShowsGlyphsAndPicturesAttrsShowHex) {
  os2::VirtualClock clock;
  HeadlessScreen screen(&clock, 3, 2);
  screens::CellGrid grid;
  grid.cols = 3;
  grid.rows = 2;
  // The grid needs its cols * rows = 6 cells before at(column, row) can reach them.
  grid.cells.assign(6, {});
  grid.at(0, 0) = {'A', 0xF0, 0};
  grid.at(1, 0) = {0xC9, 0x1F, 0};
  grid.at(2, 0) = {0x00, 0x07, 0};
  // The 0x100 bit makes this a picture cell: its dots 0x09 are shown as U+2800 + 9 = U+2809, and
  // the character 0x20 is not used.
  grid.at(0, 1) = {0x20, 0x30, 0x100 | 0x09};
  screen.Present(grid);
  EXPECT_EQ(screen.present_count(), 1);
  EXPECT_EQ(screen.Text(), "A\u2554 \n\u2809  \n");
  EXPECT_EQ(screen.Attrs(), "F01F07\n300707\n");
}

}  // namespace

// Standard frames as the viewer uses them: creation, layout, the messages the frame
// passes on, the system menu, the menu bar, accelerators, the scroll bar, tracking,
// minimizing and the task list, as message sequences and golden desktops.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>
#include <vector>

#include "tests/golden.h"
#include "window.h"
#include "program_like.h"
#include "test_resources.h"
#include "wm_harness.h"

namespace {

using screens::CharKey;
using screens::MouseAt;
using screens::VirtualKey;
using Action = screens::MouseInput::Action;
using wmtest::Lines;
using wmtest::Program;
using wmtest::Trace;
using Strings = std::vector<std::string>;

// Tests of a standard frame that run a whole message loop against a scripted headless screen. A
// test builds the viewer's frame with StartProgram, scripts keys and mouse events with their times
// in milliseconds, runs the loop to a scripted close, then compares the recorded message lines,
// the frame's rectangle or the screen with what it expects. On the 80 x 25 desktop the frame is
// 608 x 160 pixels with its lower-left corner at 20, 28. Window coordinates count up from the
// bottom, while mouse positions and cell rows count down from the top.
class FrameTest : public wmtest::WmTest {
 protected:
  // Resources go in after the base class has set up the desktop and before a frame is created,
  // because the frame names its resources by module and id. Tests that call Start again for a
  // fresh desktop register them again too.
  void SetUp() override {
    WmTest::SetUp();
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
  }

  // Empties the trace after start-up, so that the expected lines in a test hold just what its own
  // input caused. A test of the start-up messages themselves must call StartLikeTheProgram
  // directly.
  void StartProgram(bool subclass = true) {
    wmtest::StartLikeTheProgram(hab_, subclass);
    Trace().lines.clear();
  }

  // Clicks at the centre of a desktop cell.
  void Click(uint64_t at_ms, int col, int row) {
    // A cell is 8 pixels square, so adding 4 gives its middle: cell 77, 4 is clicked at 620, 36.
    // Press and release carry the same time and arrive in the order in which they are scripted.
    screen_->Mouse(at_ms, MouseAt(Action::Press, col * 8 + 4, row * 8 + 4));
    screen_->Mouse(at_ms, MouseAt(Action::Release, col * 8 + 4, row * 8 + 4));
  }

  // Runs the script and the loop until the program quits.
  void RunToEnd(uint64_t close_at_ms) {
    // The close time must lie after the last scripted input, since a close request overtakes input
    // that still waits. Quitting ends the loop but leaves the windows in place, so a test can look
    // at them afterwards, script later input and call this a second time.
    screen_->Close(close_at_ms);
    Run();
  }

  // The frame's outer rectangle in desktop pixels: 20, 28 to 628, 188 just after start-up.
  RECTL FrameRect() {
    RECTL r = os2::DesktopRectOf(Program().frame);
    return r;
  }
};

// The creation flags of the viewer's frame. With them the frame gets a system menu, a title bar, a
// minimize/maximize control, a menu bar and a vertical scroll bar as child windows, besides its
// sizing border.
constexpr ULONG kFlags = 0x0000085F;

TEST_F(FrameTest, ClientReceivesWmCreateInsideWinCreateStdWindow) {
  // These are static because the window procedure below is a lambda that must convert to a plain
  // function pointer, which rules out captures.
  static HWND parent_seen = 0;
  static USHORT id_seen = 0;
  // A static outlives the test body, so the handle is cleared in case the test runs more than once
  // in a process.
  parent_seen = 0;
  WinRegisterClass(hab_, "Probe",
                   [](HWND h, USHORT m, MPARAM a, MPARAM b) -> MRESULT {
                     if (m == WM_CREATE) {
                       // During WM_CREATE the caller does not have the frame's handle yet, so the
                       // procedure finds its parent through its own handle. The comparison with
                       // the returned frame comes later.
                       parent_seen = WinQueryWindow(h, QW_PARENT, FALSE);
                       id_seen = os2::FindWindow(h)->id;
                     }
                     return WinDefWindowProc(h, m, a, b);
                   },
                   0, 0);
  ULONG flags = kFlags;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, FS_ICON | FS_ACCELTABLE, &flags, "Probe", nullptr,
                                  0, wmtest::kModule, wmtest::kMainId, &client);
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(parent_seen, frame) << "WM_CREATE came while the frame was being built";
  EXPECT_EQ(id_seen, FID_CLIENT);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_FALSE(WinIsWindowVisible(frame)) << "created hidden without WS_VISIBLE";
  for (USHORT id : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX, FID_MENU, FID_VERTSCROLL}) {
    EXPECT_NE(WinWindowFromID(frame, id), 0u) << "frame control 0x" << std::hex << id;
  }
}

struct CalcRow {
  const char* name;
  ULONG flags;
  LONG left, bottom, right, top;  // what the frame adds on each side
};

// Converts a client rectangle to the frame around it and back. For the viewer's flags 108, 176,
// 692, 304 grows to 100, 168, 708, 328, which is 608 x 160 around a client of 584 x 128. The right
// side is border plus scroll bar (8 + 8), the top is border, title row and menu bar (8 + 8 + 8).
// Title bar and system menu share one row, so having both does not add a second.
TEST_F(FrameTest, CalcFrameRectAddsExactlyTheDecorations) {
  const CalcRow rows[] = {
      {"the viewer's frame", kFlags, 8, 8, 16, 24},
      {"border only", FCF_SIZEBORDER, 8, 8, 8, 8},
      {"title bar and border", FCF_TITLEBAR | FCF_SIZEBORDER, 8, 8, 8, 16},
      {"system menu alone makes the title row", FCF_SYSMENU, 0, 0, 0, 8},
      {"scroll bar alone", FCF_VERTSCROLL, 0, 0, 8, 0},
      {"nothing", 0, 0, 0, 0, 0},
  };
  for (const CalcRow& row : rows) {
    // The creation call takes a pointer to modifiable flags, so it gets a copy and the table stays
    // const.
    ULONG flags = row.flags;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Recorder", nullptr, 0,
                                    wmtest::kModule, wmtest::kMainId, &client);
    RECTL r = {108, 176, 692, 304};
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, FALSE)) << row.name;
    EXPECT_EQ(r.xLeft, 108 - row.left) << row.name;
    EXPECT_EQ(r.yBottom, 176 - row.bottom) << row.name;
    EXPECT_EQ(r.xRight, 692 + row.right) << row.name;
    EXPECT_EQ(r.yTop, 304 + row.top) << row.name;
    // TRUE reverses the calculation: the rectangle is now taken as the frame's, and the client's
    // comes back in the same variable.
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, TRUE)) << row.name;
    EXPECT_EQ(r.xLeft, 108) << row.name << ": back to the client";
    EXPECT_EQ(r.yTop, 304) << row.name << ": back to the client";
    WinDestroyWindow(frame);
  }
}

// The order matters as much as the set: the client learns its size first, then becomes active,
// then gets the focus, and paints last. It can therefore rely on its size when it paints.
TEST_F(FrameTest, StartUpSizesActivatesFocusesAndPaintsTheClient) {
  wmtest::StartLikeTheProgram(hab_);
  EXPECT_EQ(Lines({"client"}), (Strings{
                                   "client WM_SIZE 0x0 -> 584x128",
                                   "client WM_ACTIVATE 1,1",
                                   "client WM_SETFOCUS TRUE",
                                   "client WM_ERASEBACKGROUND",
                                   "client WM_PAINT",
                               }));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), Program().client);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), Program().frame);
  RECTL r = os2::DesktopRectOf(Program().client);
  // The client starts one 8-pixel border inside the frame's corner: 20 + 8 across and 28 + 8 up.
  EXPECT_EQ(r.xLeft, 28);
  EXPECT_EQ(r.yBottom, 36);
  EXPECT_EQ(Program().frame_cx, 608);
  EXPECT_EQ(Program().frame_cy, 160);
}

TEST_F(FrameTest, TheClientOfACentredFrameStartsAtX108OnA100ColumnDesktop) {
  // The desktop is 100 columns wide instead of 80, which is 160 pixels more. A centred frame moves
  // by half of that, so the client's left edge goes from 28 to 108.
  Start(100, 30);
  os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
  StartProgram();
  EXPECT_EQ(os2::DesktopRectOf(Program().client).xLeft, 108);
}

TEST_F(FrameTest, ATaskListFrameWithoutTitleIsNamedAfterItsClass) {
  StartProgram();
  char title[32];
  WinQueryWindowText(Program().frame, sizeof title, title);
  EXPECT_STREQ(title, "Quandrel");
  // The contrast case: again no title is passed, but without FCF_TASKLIST the text stays empty, so
  // the query returns a length of 0.
  ULONG flags = FCF_TITLEBAR;
  HWND client = 0;
  HWND plain = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Recorder", nullptr, 0, 0, 0, &client);
  EXPECT_EQ(WinQueryWindowText(plain, sizeof title, title), 0) << "no task list, no name";
}

// The messages are sent, not posted, so the client has recorded them by the time WinSendMsg
// returns and no loop has to run. The parameters must come through unchanged: the command keeps
// its id 117 and its menu source, and the scroll message keeps the scroll bar's id and its
// command.
TEST_F(FrameTest, TheFramePassesItsMessagesToTheClient) {
  StartProgram();
  HWND f = Program().frame;
  WinSendMsg(f, WM_COMMAND, MPFROMSHORT(117), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  WinSendMsg(f, WM_VSCROLL, MPFROMSHORT(FID_VERTSCROLL), MPFROM2SHORT(0, SB_LINEUP));
  WinSendMsg(f, WM_INITMENU, MPFROMSHORT(115), MPVOID);
  WinSendMsg(f, WM_ACTIVATE, MPFROM2SHORT(TRUE, 1), MPFROMHWND(f));
  WinSendMsg(f, WM_CLOSE, MPVOID, MPVOID);
  EXPECT_EQ(Lines({"client"}), (Strings{
                                   "client WM_COMMAND 117 src=2",
                                   "client WM_VSCROLL id=0x8006 pos=0 cmd=1",
                                   "client WM_INITMENU 115",
                                   "client WM_ACTIVATE 1,1",
                                   "client WM_CLOSE",
                               }));
}

TEST_F(FrameTest, TheSystemMenuHoldsTheUsualItemsInTheUsualOrder) {
  StartProgram();
  HWND sys = WinWindowFromID(Program().frame, FID_SYSMENU);
  // The system menu is a bar with a single item, and the commands sit in that item's submenu. The
  // item's id is fetched first, then the submenu's handle through MM_QUERYITEM, which fills in the
  // structure passed by pointer.
  USHORT top = SHORT1FROMMR(WinSendMsg(sys, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
  EXPECT_EQ(top, SC_SYSMENU);
  MENUITEM item = {};
  ASSERT_TRUE(WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(top, FALSE), MPFROMP(&item)));
  EXPECT_TRUE(item.afStyle & MIS_SUBMENU);
  ASSERT_NE(item.hwndSubMenu, 0u);
  const USHORT expected[] = {SC_RESTORE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
  // Positions count from 0 and include separators, which is why Close is at 6 although Maximize is
  // at 4 with one separator between them.
  const SHORT positions[] = {0, 1, 3, 4, 6};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(item.hwndSubMenu, MM_ITEMIDFROMPOSITION,
                                      MPFROMSHORT(positions[i]), MPVOID)),
              expected[i])
        << "position " << positions[i];
  }
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(item.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(8),
                                    MPVOID)),
            SC_TASKMANAGER)
      << "the ninth and last item";
  MENUITEM sep = {};
  USHORT sep_id = SHORT1FROMMR(
      WinSendMsg(item.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(5), MPVOID));
  WinSendMsg(item.hwndSubMenu, MM_QUERYITEM, MPFROM2SHORT(sep_id, FALSE), MPFROMP(&sep));
  EXPECT_TRUE(sep.afStyle & MIS_SEPARATOR);
  // Position 9 is one past the end, so an error here together with the item at 8 shows that the
  // submenu has exactly nine items. MIT_ERROR is negative and the macro gives an unsigned 16-bit
  // value; without the cast the two would not compare equal.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(item.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(9),
                                    MPVOID)),
            static_cast<USHORT>(MIT_ERROR));
}

// The client disables Maximize while it handles WM_INITMENU, so the attribute has to change
// between opening the menu and choosing from it.
TEST_F(FrameTest, OpeningTheSystemMenuLetsTheProgramDisableItsFifthItem) {
  StartProgram();
  HWND sys = WinWindowFromID(Program().frame, FID_SYSMENU);
  // TRUE in the second half of the parameter makes the menu search its submenus. That is needed
  // because SC_MAXIMIZE is not on the top level of the system menu.
  auto maximize_disabled = [&] {
    return SHORT1FROMMR(WinSendMsg(sys, MM_QUERYITEMATTR, MPFROM2SHORT(SC_MAXIMIZE, TRUE),
                                   MPFROMSHORT(MIA_DISABLED))) != 0;
  };
  EXPECT_FALSE(maximize_disabled()) << "the platform leaves Maximize to the program";
  screen_->Key(10, CharKey(' ', KC_ALT));             // the system menu opens
  // The menu opens on Restore at position 0, so four steps down reach Maximize at position 4.
  for (int i = 0; i < 4; ++i) screen_->Key(20, VirtualKey(VK_DOWN));  // onto Maximize
  screen_->Key(30, VirtualKey(VK_ENTER));              // not chosen: disabled
  // Enter on a disabled item leaves the menu open. It takes two Escapes to get out: one closes the
  // pull-down, the other ends the selection on the bar.
  screen_->Key(40, VirtualKey(VK_ESC));
  screen_->Key(40, VirtualKey(VK_ESC));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_INITMENU", "WM_SYSCOMMAND", "WM_SIZE"}),
            (Strings{"client WM_INITMENU 32775"}));
  EXPECT_TRUE(maximize_disabled());
  // Clears the attribute by hand: the mask names the bit and the value 0 switches it off. The
  // second opening must then set it again, which shows that the client acts at each opening and
  // not just at the first.
  WinSendMsg(sys, MM_SETITEMATTR, MPFROM2SHORT(SC_MAXIMIZE, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
  Trace().lines.clear();
  // Alt with the minus key opens the system menu as well. The times go on from 200 because the
  // first run lasted until 100.
  screen_->Key(200, CharKey('-', KC_ALT));
  screen_->Key(210, VirtualKey(VK_ESC));
  RunToEnd(300);
  EXPECT_TRUE(maximize_disabled()) << "disabled afresh each time the menu opens";
}

TEST_F(FrameTest, CloseInTheSystemMenuSendsWmCloseToTheClient) {
  StartProgram();
  screen_->Key(10, CharKey(' ', KC_ALT));
  screen_->Key(20, CharKey('c'));
  Run();  // ends by the client's WM_QUIT, not by a scripted close
  EXPECT_EQ(Lines({"WM_CLOSE"}), (Strings{"client WM_CLOSE"}));
  EXPECT_TRUE(screen_->ScriptDone());
}

// A key that matches an accelerator turns into WM_COMMAND with source 3 and is not delivered as
// WM_CHAR as well. Left has no accelerator and arrives as a character message. So does the release
// of F9, since accelerators act on the press alone.
TEST_F(FrameTest, AnAcceleratorBeatsWmChar) {
  StartProgram();
  screen_->Key(10, VirtualKey(VK_F9));
  screen_->Key(20, CharKey('a', KC_CTRL));
  screen_->Key(30, [] {
    screens::KeyInput tab = VirtualKey(VK_TAB, KC_CHAR);
    tab.ch = 0x09;
    tab.ctrl_letter = 'i';
    return tab;
  }());
  screen_->Key(40, VirtualKey(VK_LEFT));
  screen_->Key(50, VirtualKey(VK_F9, KC_KEYUP));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_COMMAND", "WM_CHAR"}),
            (Strings{"client WM_COMMAND 135 src=3", "client WM_COMMAND 116 src=3",
                     "client WM_COMMAND 129 src=3",
                     "client WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x15",
                     "client WM_CHAR fs=0x0042 rep=1 ch=0x00 vk=0x28"}));
}

// The keys of disabled items are swallowed: they yield neither a command nor a WM_CHAR. F1 comes
// last to show that accelerators still work after them.
TEST_F(FrameTest, TheAcceleratorOfADisabledItemDoesNotArrive) {
  StartProgram();  // Stop scan and UnFreeze are disabled, as at the viewer's start
  screen_->Key(10, VirtualKey(VK_F8));
  screen_->Key(20, VirtualKey(VK_F10));
  screen_->Key(30, VirtualKey(VK_F1));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_COMMAND", "WM_CHAR"}), (Strings{"client WM_COMMAND 114 src=3"}));
}

TEST_F(FrameTest, AcceleratorsWorkOnlyWhileTheirFrameIsActive) {
  StartProgram();
  HWND other = Make("other", HWND_DESKTOP, WS_VISIBLE);
  // The focus moves to a window outside the frame, so the frame is no longer active and F9 reaches
  // the focus window as an ordinary WM_CHAR.
  WinSetFocus(HWND_DESKTOP, other);
  screen_->Key(10, VirtualKey(VK_F9));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_COMMAND", "WM_CHAR"}),
            (Strings{"other WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x28"}));
}

TEST_F(FrameTest, TheMenuBarFromTheKeyboard) {
  StartProgram();
  screen_->Key(10, CharKey('a', KC_ALT));  // Address opens
  screen_->Key(20, VirtualKey(VK_DOWN));   // Sub 10 hex
  screen_->Key(30, VirtualKey(VK_ENTER));
  screen_->Key(40, CharKey('f', KC_ALT));  // Find opens
  // Six steps right from Find pass four items without a pull-down, then the system menu, then wrap
  // round to Address. Only the last two have something to open, hence two WM_INITMENU lines.
  for (int i = 0; i < 6; ++i) screen_->Key(50, VirtualKey(VK_RIGHT));
  screen_->Key(60, VirtualKey(VK_LEFT));
  screen_->Key(70, VirtualKey(VK_ESC));  // the pull-down closes, the bar stays selected
  // From Address, three steps reach Find and then Stop scan by way of the bar alone. No
  // WM_INITMENU is recorded, because once Escape has closed a pull-down, moving along the bar does
  // not open the next one.
  for (int i = 0; i < 3; ++i) screen_->Key(80, VirtualKey(VK_RIGHT));  // no pull-downs open
  screen_->Key(90, VirtualKey(VK_ENTER));  // Stop scan: disabled, nothing happens
  // Enter on the disabled item did not leave menu mode, so one more step right lands on Freeze!
  // and the following Enter sends command 135.
  screen_->Key(95, VirtualKey(VK_RIGHT));
  screen_->Key(96, VirtualKey(VK_ENTER));  // Freeze!
  RunToEnd(200);
  EXPECT_EQ(Lines({"WM_INITMENU", "WM_COMMAND"}),
            (Strings{
                "client WM_INITMENU 115",
                "client WM_COMMAND 120 src=2",
                "client WM_INITMENU 133",
                // Right along the bar: F8, F9, F10 and F1 have no pull-down.
                "client WM_INITMENU 32775",  // the system menu
                "client WM_INITMENU 115",
                "client WM_INITMENU 32775",  // Left from Address: back to the system menu
                "client WM_COMMAND 135 src=2",
            }));
}

// Enter on the disabled first item sends no command and keeps the pull-down open. Down and Enter
// can therefore still choose the second item, whose command is 120.
TEST_F(FrameTest, ADisabledPullDownItemIsNotChosen) {
  StartProgram();
  HWND menu = WinWindowFromID(Program().frame, FID_MENU);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(wmtest::kSpecify, TRUE),
             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  screen_->Key(10, CharKey('a', KC_ALT));
  screen_->Key(20, VirtualKey(VK_ENTER));  // Specify..., disabled
  screen_->Key(30, VirtualKey(VK_DOWN));
  screen_->Key(40, VirtualKey(VK_ENTER));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_COMMAND"}), (Strings{"client WM_COMMAND 120 src=2"}));
}

// Clicking a bar item that has a pull-down sends WM_INITMENU, while one without sends its command
// at once. F9=Freeze! begins at column 34, so column 36 falls inside it.
TEST_F(FrameTest, MenusByMouse) {
  StartProgram();
  // The bar is row 3; "Address" spans columns 4 to 12, "F9=Freeze!" starts at 4 + 9 + 6 + 15.
  Click(10, 6, 3);   // Address opens
  Click(20, 8, 6);   // its second item (the first is on row 5): Sub 10 hex
  Click(30, 36, 3);  // F9=Freeze!
  Click(40, 6, 3);
  Click(50, 60, 15);  // elsewhere: the pull-down closes, nothing is chosen
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_INITMENU", "WM_COMMAND"}),
            (Strings{"client WM_INITMENU 115", "client WM_COMMAND 120 src=2",
                     "client WM_COMMAND 135 src=2", "client WM_INITMENU 115"}));
}

// The close arrives while the pull-down is still open, so the screen keeps showing it. The
// attributes are compared as well as the characters, because plain text does not show which item
// is highlighted.
TEST_F(FrameTest, GoldenFrameWithAPullDownOpen) {
  StartProgram();
  screen_->Key(10, CharKey('a', KC_ALT));
  screen_->Key(20, VirtualKey(VK_DOWN));
  RunToEnd(100);
  EXPECT_TRUE(golden::Matches(screen_->Text(), "tests/os2/pmwin/golden/frame_pulldown.txt"));
  EXPECT_TRUE(golden::Matches(screen_->Attrs(), "tests/os2/pmwin/golden/frame_pulldown.attr"));
}

// Each press on an arrow or on the shaft sends its command and then SB_ENDSCROLL (7) on release.
// Row 6 is above the slider and gives page up (3); row 16 is below it and gives page down (4). A
// drag sends SB_SLIDERTRACK (5) while moving, then SB_SLIDERPOSITION (6) and the end. Between the
// arrows lie rows 5 to 18, which is 13 steps; row 14 is 9 steps along, and 9 x 16 / 13 rounds to
// the 11 expected.
TEST_F(FrameTest, TheScrollBarSendsItsCommands) {
  StartProgram();
  // The scroll bar is column 77, rows 4 (up arrow) to 19 (down arrow); the slider at 8
  // of 0 to 16 sits in row 12.
  Click(10, 77, 4);
  Click(20, 77, 19);
  Click(30, 77, 6);
  Click(40, 77, 16);
  screen_->Mouse(50, MouseAt(Action::Press, 77 * 8 + 4, 12 * 8 + 4));
  screen_->Mouse(60, MouseAt(Action::Move, 77 * 8 + 4, 14 * 8 + 4));
  screen_->Mouse(70, MouseAt(Action::Release, 77 * 8 + 4, 14 * 8 + 4));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_VSCROLL"}), (Strings{
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=1",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=2",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=3",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=4",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                       "client WM_VSCROLL id=0x8006 pos=11 cmd=5",
                                       "client WM_VSCROLL id=0x8006 pos=11 cmd=6",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                   }));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(WinWindowFromID(Program().frame, FID_VERTSCROLL),
                                    SBM_QUERYPOS, MPVOID, MPVOID)),
            8)
      << "the slider stays where the program set it";
}

// One notch of the wheel counts as one click on an arrow: a line command followed by the end of
// scrolling, down (2) for the first event and up (1) for the second.
TEST_F(FrameTest, TheMouseWheelScrollsByLines) {
  StartProgram();
  screen_->Mouse(10, MouseAt(Action::WheelDown, 100, 100));
  screen_->Mouse(20, MouseAt(Action::WheelUp, 100, 100));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_VSCROLL"}), (Strings{
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=2",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=1",
                                       "client WM_VSCROLL id=0x8006 pos=0 cmd=7",
                                   }));
}

TEST_F(FrameTest, ALoneAltTogglesTheMenuBar) {
  StartProgram();
  // Alt alone selects the bar's first item without opening it; Down then opens it.
  screen_->Key(10, VirtualKey(VK_ALT, KC_ALT));
  // The release carries KC_LONEKEY, which marks that no other key was pressed while Alt was down.
  screen_->Key(11, VirtualKey(VK_ALT, KC_ALT | KC_KEYUP | KC_LONEKEY));
  screen_->Key(20, VirtualKey(VK_DOWN));
  screen_->Key(30, VirtualKey(VK_ESC));
  // Alt alone again leaves menu mode, so the accelerator works again.
  screen_->Key(40, VirtualKey(VK_ALT, KC_ALT));
  screen_->Key(41, VirtualKey(VK_ALT, KC_ALT | KC_KEYUP | KC_LONEKEY));
  screen_->Key(50, VirtualKey(VK_F9));
  RunToEnd(100);
  std::vector<std::string> lines = Lines({"WM_INITMENU", "WM_COMMAND"});
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The number after it is left open here, and the next check rules out the system menu.
  EXPECT_EQ(lines[0].rfind("client WM_INITMENU ", 0), 0u) << "Down opened the first pull-down";
  EXPECT_NE(lines[0], "client WM_INITMENU 32775") << "not the system menu";
  // Source 3 means that the accelerator sent the command. With the bar still selected, F9 would
  // not have been translated.
  EXPECT_EQ(lines[1], "client WM_COMMAND 135 src=3");
}

// The first drag pulls 40 pixels outward, but the size is already at the maximum, so the client
// gets no WM_SIZE and the corner is still at the same cell for the second press. The second drag
// goes 20 pixels inward, which rounds to three steps of 8. Both client dimensions shrink by 24,
// and the frame goes from 608 x 160 to 584 x 136.
TEST_F(FrameTest, ASizeDragAsksTrackInfoAndStopsAtTheMaximumIn8PixelSteps) {
  StartProgram();
  // The bottom-right corner of the border is cell (78, 20).
  screen_->Mouse(10, MouseAt(Action::Press, 628, 164));
  screen_->Mouse(20, MouseAt(Action::Move, 668, 204));
  screen_->Mouse(30, MouseAt(Action::Release, 668, 204));
  screen_->Mouse(40, MouseAt(Action::Press, 628, 164));
  screen_->Mouse(50, MouseAt(Action::Move, 608, 144));
  screen_->Mouse(60, MouseAt(Action::Release, 608, 144));
  RunToEnd(100);
  EXPECT_EQ(Lines({"WM_QUERYTRACKINFO", "client WM_SIZE"}),
            (Strings{
                "frame WM_QUERYTRACKINFO fs=0x000C",  // outward: held at the maximum
                "frame WM_QUERYTRACKINFO fs=0x000C",
                "client WM_SIZE 584x128 -> 560x104",  // 20 pixels in: three grid steps
            }));
  RECTL r = FrameRect();
  EXPECT_EQ(r.xRight - r.xLeft, 584);
  EXPECT_EQ(r.yTop - r.yBottom, 136);
  // Dragging the bottom-right corner raises the bottom edge from 28 to 52 and leaves the top at
  // 188.
  EXPECT_EQ(r.yTop, 188) << "the top edge holds still";
}

TEST_F(FrameTest, SizeAndMoveFromTheSystemMenuWithTheArrowKeys) {
  StartProgram();
  screen_->Key(10, CharKey(' ', KC_ALT));
  screen_->Key(20, CharKey('s'));
  screen_->Key(30, VirtualKey(VK_LEFT));
  screen_->Key(30, VirtualKey(VK_LEFT));
  screen_->Key(30, VirtualKey(VK_RIGHT));
  screen_->Key(30, VirtualKey(VK_RIGHT));
  // The frame's width goes 600, 592, 600, 608, and this key changes nothing. The next Left must
  // then give 600 at once: a step beyond the limit is dropped, not saved up. The client ends 576
  // wide.
  screen_->Key(30, VirtualKey(VK_RIGHT));  // beyond the maximum: held
  screen_->Key(30, VirtualKey(VK_LEFT));
  screen_->Key(40, VirtualKey(VK_ENTER));
  screen_->Key(50, CharKey(' ', KC_ALT));
  screen_->Key(60, CharKey('m'));
  screen_->Key(70, VirtualKey(VK_DOWN));
  screen_->Key(80, VirtualKey(VK_ENTER));
  RunToEnd(100);
  // Tracking sends a single WM_SIZE when Enter confirms it, not one for each arrow key. The flags
  // differ by operation: 0x000C for the right and bottom edges, 0x000F for moving the whole frame.
  EXPECT_EQ(Lines({"WM_QUERYTRACKINFO", "client WM_SIZE"}),
            (Strings{"frame WM_QUERYTRACKINFO fs=0x000C", "client WM_SIZE 584x128 -> 576x128",
                     "frame WM_QUERYTRACKINFO fs=0x000F"}));
  RECTL r = FrameRect();
  EXPECT_EQ(r.xLeft, 20);
  EXPECT_EQ(r.yBottom, 20) << "moved down one cell";
}

TEST_F(FrameTest, DraggingTheTitleBarMovesTheFrame) {
  StartProgram();
  screen_->Mouse(10, MouseAt(Action::Press, 300, 20));
  screen_->Mouse(20, MouseAt(Action::Move, 284, 28));
  screen_->Mouse(30, MouseAt(Action::Release, 284, 28));
  RunToEnd(100);
  RECTL r = FrameRect();
  EXPECT_EQ(r.xLeft, 4) << "16 pixels to the left";
  // The mouse's y grows from 20 to 28, which is downward on the screen, while the frame's bottom
  // coordinate falls from 28 to 20.
  EXPECT_EQ(r.yBottom, 20) << "8 pixels down";
  // Moving leaves the client's size alone, so it must not be told of a new one.
  EXPECT_EQ(Lines({"client WM_SIZE"}), (Strings{}));
}

TEST_F(FrameTest, AMinimizedFrameShowsItsIconAndCanBeRestored) {
  StartProgram();
  Click(10, 77, 2);  // the minimize button
  RunToEnd(50);
  EXPECT_TRUE(golden::Matches(screen_->Text(), "tests/os2/pmwin/golden/frame_minimized.txt"));
  // While minimized the frame holds the focus itself, so keys such as Alt+Space still reach its
  // system menu.
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), Program().frame);
  Trace().lines.clear();
  screen_->Key(100, CharKey(' ', KC_ALT));
  screen_->Key(110, CharKey('r'));
  RunToEnd(200);
  // Restoring paints the client but sends it no WM_SIZE, and the system command is handled without
  // reaching it.
  EXPECT_EQ(Lines({"WM_SYSCOMMAND", "client WM_PAINT", "client WM_SIZE"}),
            (Strings{"client WM_PAINT"}));
  RECTL r = FrameRect();
  EXPECT_EQ(r.xLeft, 20);
  EXPECT_EQ(r.xRight - r.xLeft, 608);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), Program().client) << "the focus comes back";
}

// Input given to a minimized frame's icon, ms after it was minimized, and whether the
// frame is restored by it.
struct IconRow {
  const char* name;
  std::vector<uint64_t> clicks_ms;  // left clicks on the icon
  uint16_t vk;                      // a key pressed at 100 ms, or 0
  bool restored;
};

TEST_F(FrameTest, AnIconIsRestoredByADoubleClickAndByEnter) {
  constexpr int kIconX = 4 * 8 + 4, kIconY = 20 * 8 + 4;  // inside the first slot's icon
  // The two-click rows differ just in the gap, 200 and 600 ms, so the double-click time must lie
  // between them.
  const IconRow rows[] = {
      {"a double-click", {100, 300}, 0, true},
      {"two clicks further apart than a double-click", {100, 700}, 0, false},
      {"one click: the system menu opens", {100}, 0, false},
      {"Enter", {}, VK_NEWLINE, true},
      {"keypad Enter", {}, VK_ENTER, true},
      {"Escape", {}, VK_ESC, false},
  };
  for (const IconRow& row : rows) {
    // Each row gets a new desktop and a new frame, since the row before may have left its frame
    // minimized or with a menu open.
    Start(80, 25);
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    StartProgram();
    // The times in the table are offsets from this moment. The close at 1000 ms leaves room for
    // the latest click at 700.
    const uint64_t t0 = clock_.NowMs();
    Click(t0, 77, 2);  // the minimize button
    for (uint64_t at : row.clicks_ms) {
      screen_->Mouse(t0 + at, MouseAt(Action::Press, kIconX, kIconY));
      screen_->Mouse(t0 + at, MouseAt(Action::Release, kIconX, kIconY));
    }
    if (row.vk) screen_->Key(t0 + 100, VirtualKey(row.vk, KC_CHAR));
    RunToEnd(t0 + 1000);
    const os2::Window* frame = os2::FindWindow(Program().frame);
    ASSERT_NE(frame, nullptr) << row.name;
    EXPECT_EQ(!(frame->style & WS_MINIMIZED), row.restored) << row.name;
    // The size and the focus are checked for restored frames alone; for the others the style bit
    // says enough.
    if (!row.restored) continue;
    EXPECT_EQ(FrameRect().xRight - FrameRect().xLeft, 608) << row.name;
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), Program().client) << row.name;
  }
}

TEST_F(FrameTest, TheWindowListBringsATaskToTheFront) {
  StartProgram();
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_TASKLIST;
  HWND client = 0;
  HWND other = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Recorder", "Other", 0, 0, 0,
                                  &client);
  WinSetWindowPos(other, HWND_TOP, 0, 0, 200, 100, SWP_SIZE | SWP_ZORDER | SWP_ACTIVATE);
  WinSetWindowPos(Program().frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
  // The keys below go to the active window, so the list must be opened from the other frame's
  // system menu. This is asserted because otherwise the test would prove nothing about switching.
  ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), other);
  screen_->Key(10, CharKey(' ', KC_ALT));
  screen_->Key(20, CharKey('w'));         // the Window list
  screen_->Key(30, VirtualKey(VK_ENTER));  // its first entry: Quandrel
  RunToEnd(100);
  // Choosing the entry has three effects, checked in turn: the frame becomes active, comes to the
  // top of the desktop's windows, and is no longer minimized.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), Program().frame);
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP, FALSE), Program().frame);
  EXPECT_FALSE(os2::FindWindow(Program().frame)->style & WS_MINIMIZED);
}

TEST_F(FrameTest, AModalLoopKeepsInputFromTheOwnerAndHandsActivationBack) {
  StartProgram();
  HWND dialog = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE | FS_DLGBORDER, 100, 50,
                                200, 80, Program().client, HWND_TOP, 1, nullptr, nullptr);
  Trace().names[dialog] = "dialog";
  // The previous procedure is kept so that the recorder can pass on what it does not handle
  // itself.
  Trace().next[dialog] = WinSubclassWindow(dialog, wmtest::RecordingProc);
  static bool done = false;
  done = false;
  // Escape ends the dialog: the flag tells the modal loop to stop and the window is destroyed.
  // Setting handled keeps the message from going on to the old procedure for a window that no
  // longer exists.
  Trace().hooks[dialog] = [&](HWND, USHORT msg, MPARAM, MPARAM mp2, bool* handled) -> MRESULT {
    if (msg == WM_CHAR && SHORT2FROMMP(mp2) == VK_ESC) {
      *handled = true;
      done = true;
      WinDestroyWindow(dialog);
    }
    return 0;
  };
  WinSetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
  screen_->Key(10, VirtualKey(VK_F9));  // the owner's accelerator: not while the dialog is up
  Click(20, 10, 15);                    // on the owner's client: disabled
  screen_->Key(30, VirtualKey(VK_ESC));
  // Activating the dialog has already sent messages to the owner. The trace is cleared so that
  // client lines can come just from the loop and from handing back the activation. The input
  // scripted above is not taken until the loop runs.
  Trace().lines.clear();
  EXPECT_TRUE(os2::RunModalLoop(Program().client, &done));
  // F9 reaches the dialog as a plain WM_CHAR (virtual key 0x28) and no command reaches the client.
  // After Escape the owner is activated again before it gets the focus.
  EXPECT_EQ(Lines({"client", "dialog WM_CHAR"}),
            (Strings{"dialog WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x28",
                     "dialog WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x0F", "client WM_ACTIVATE 1,1",
                     "client WM_SETFOCUS TRUE"}));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), Program().frame);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), Program().client);
}

TEST_F(FrameTest, TheScreensCloseRequestReachesTheClientAsWmClose) {
  StartProgram();
  RunToEnd(10);
  EXPECT_EQ(Lines({"WM_CLOSE"}), (Strings{"client WM_CLOSE"}));
}

TEST_F(FrameTest, ASmallerFrameCutsThePageOffAtTheRightAndBottom) {
  StartProgram();
  RECTL r = FrameRect();
  // Raising the bottom by 80 while taking 80 off the height keeps the top at 188 (28 + 80 + 80).
  // The frame is now 288 x 80, which leaves a client of 264 x 48 pixels, or 33 columns by 6 rows.
  WinSetWindowPos(Program().frame, 0, static_cast<SHORT>(r.xLeft),
                  static_cast<SHORT>(r.yBottom + 80), 608 - 320, 160 - 80, SWP_MOVE | SWP_SIZE);
  RunToEnd(10);
  EXPECT_TRUE(golden::Matches(screen_->Text(), "tests/os2/pmwin/golden/frame_shrunk.txt"));
}

}  // namespace

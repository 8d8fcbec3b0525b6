// Start-up, the main window's rules and shutdown of the whole program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_state.h"
#include "whole_program.h"

namespace testing_program {
namespace {

// Runs the whole program against a simulated desktop, clock and memory device, and checks the
// windows, menus and device requests that result. A test first queues keys, mouse input and checks
// at given times, then calls Run, so the expectations inside an At body execute only while Run is
// going. Close ends the program, and Run returns its exit status. Where the order of messages
// matters, a window is subclassed with a procedure that records into file-level variables and
// passes the message on; those records outlive a test, so a test that uses them resets them first.
TEST_F(WholeProgram, TheFirstScreenShowsTheFirstPageInTheCentredClient) {
  // Byte i holds the value i, so the expected text follows from the row: row 15 starts at 15 * 16
  // = 0xF0, and row 4 holds 0x40 to 0x4F, the characters '@' to 'O'.
  for (int i = 0; i < 256; ++i) memory.bytes[i] = static_cast<BYTE>(i);
  At(130, [this] {
    RECTL client = DesktopRect(mainWindow.hwndClient);
    EXPECT_EQ(client.xLeft, 28);
    EXPECT_EQ(client.yBottom, 176);
    EXPECT_EQ(client.xRight - client.xLeft, CLIENT_CX);
    EXPECT_EQ(client.yTop - client.yBottom, CLIENT_CY);
    struct {
      int col, row;
    } cells;
    TopLeftCell(client, &cells.col, &cells.row);
    const screens::CellGrid& shown = headless->last();
    EXPECT_EQ(RowText(cells.row, cells.col, 9), "00000000│");
    EXPECT_EQ(RowText(cells.row + 15, cells.col, 57),
              "000000F0│F0 F1 F2 F3 F4 F5 F6 F7·F8 F9 FA FB FC FD FE FF│");
    EXPECT_EQ(RowText(cells.row + 4, cells.col + CHAR_COL, 16),
              "@ABCDEFGHIJKLMNO");
    for (int r = 0; r < PAGE_ROWS; ++r) {
      for (int c = 0; c < PAGE_COLS; ++c) {
        // ASSERT leaves the At body at the first wrong cell, so a wrong page colour gives one
        // failure instead of one for each cell; the text dump at the end of the body is then
        // skipped too.
        ASSERT_EQ(shown.at(cells.col + c, cells.row + r).attr, PAGE_ATTRIBUTE) << r << "," << c;
      }
    }
    EXPECT_NE(Text().find("Quandrel"), std::string::npos) << "the title bar";
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), mainWindow.hwndClient);
    EXPECT_EQ(MenuState(), "-+-");
    EXPECT_EQ(RunStateName(), "live");
    if (::testing::Test::HasFailure()) std::fputs(Text().c_str(), stderr);
  });
  Key(140, VK_RIGHT);
  At(150, [] { EXPECT_EQ(viewState.viewAddress, 1u) << "arrow keys step at once"; });
  Close(200);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ScriptDone());
}

struct Desktop {
  int width_px;
  LONG client_x;
};

// Varies only the desktop's width; the height stays as it is, which is why yBottom is 176 for
// every row.
class StartUpArithmetic : public WholeProgram, public ::testing::WithParamInterface<Desktop> {
 protected:
  int DesktopWidthPx() const override { return GetParam().width_px; }
};

TEST_P(StartUpArithmetic, CentresTheClientWithTheQuotientTruncated) {
  At(50, [this] {
    RECTL client = DesktopRect(mainWindow.hwndClient);
    EXPECT_EQ(client.xLeft, GetParam().client_x);
    EXPECT_EQ(client.yBottom, 176);
    RECTL frame = DesktopRect(mainWindow.hwndFrame);
    EXPECT_EQ(frame.xRight - frame.xLeft, mainWindow.frameCx);
    EXPECT_EQ(frame.yTop - frame.yBottom, mainWindow.frameCy);
    // The frame has to enclose the client strictly on all four sides, since its borders and bars
    // lie outside the client.
    EXPECT_LT(frame.xLeft, client.xLeft);
    EXPECT_GT(frame.xRight, client.xRight);
    EXPECT_LT(frame.yBottom, client.yBottom);
    EXPECT_GT(frame.yTop, client.yTop);
  });
  Close(100);
  EXPECT_EQ(Run(), 0);
}

// On a desktop narrower than the frame (583), the client's x of 0 would put the frame's
// left border off the desktop; the platform moves the frame onto it.
// The arithmetic itself, before the platform places the frame.
TEST(StartUpCentre, TruncatesTheQuotientTowardZero) {
  struct Row {
    LONG width, height, x, y;
  };
  // The rows fit a client of 584 x 128: (641 - 584) / 2 = 57 / 2 gives 28. The narrow rows tell
  // truncation from rounding down: 583 gives -1 / 2 = 0 and 581 gives -3 / 2 = -1, where rounding
  // down would give -1 and -2.
  for (const Row& r : {Row{640, 480, 28, 176}, Row{641, 481, 28, 176}, Row{583, 127, 0, 0},
                       Row{581, 125, -1, -1}, Row{1024, 768, 220, 320}}) {
    RECTL client = CentredClientRect({0, 0, r.width, r.height});
    EXPECT_EQ(client.xLeft, r.x) << r.width;
    EXPECT_EQ(client.yBottom, r.y) << r.height;
    EXPECT_EQ(client.xRight - client.xLeft, CLIENT_CX);
    EXPECT_EQ(client.yTop - client.yBottom, CLIENT_CY);
  }
}

// Width 583 expects 8 here but 0 in the arithmetic test, because this suite reads the client's
// position after the platform has placed the frame.
INSTANTIATE_TEST_SUITE_P(Desktops, StartUpArithmetic,
                         ::testing::Values(Desktop{640, 28}, Desktop{641, 28}, Desktop{583, 8},
                                           Desktop{1024, 220}));

// Replaces the fixture's SetUp without calling it, so the platform is started once, with this
// size.
class TallDesktop : public WholeProgram {
 protected:
  void SetUp() override { StartPlatform(1024, 768); }
};

TEST_F(TallDesktop, CentresTheClientOn1024By768) {
  At(50, [] {
    RECTL client = DesktopRect(mainWindow.hwndClient);
    EXPECT_EQ(client.xLeft, 220);
    EXPECT_EQ(client.yBottom, 320);
  });
  Close(100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(WholeProgram, TheSystemMenusFifthItemIsDisabledEachTimeItOpens) {
  At(50, [] {
    HWND sysMenu = WinWindowFromID(mainWindow.hwndFrame, FID_SYSMENU);
    // Items are looked up by position, counted from 0: position 0 is the system menu's own top
    // item, whose submenu is the pulldown, and position 4 below is the fifth item.
    USHORT topId = SHORT1FROMMR(WinSendMsg(sysMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), 0));
    MENUITEM top = {};
    WinSendMsg(sysMenu, MM_QUERYITEM, MPFROM2SHORT(topId, FALSE), MPFROMP(&top));
    HWND pulldown = top.hwndSubMenu;
    ASSERT_NE(pulldown, 0u);
    USHORT fifth = SHORT1FROMMR(WinSendMsg(pulldown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(4), 0));
    auto disabled = [pulldown](USHORT id) {
      return (SHORT1FROMMR(WinSendMsg(pulldown, MM_QUERYITEMATTR, MPFROM2SHORT(id, FALSE),
                                      MPFROMSHORT(MIA_DISABLED))) &
              MIA_DISABLED) != 0;
    };
    auto enable = [pulldown](USHORT id) {
      // The second parameter pairs a mask with new values: the mask selects MIA_DISABLED and the
      // value 0 clears it.
      WinSendMsg(pulldown, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE), MPFROM2SHORT(MIA_DISABLED, 0));
    };
    enable(fifth);
    // WM_INITMENU is sent by hand, first with another menu's id. The item has just been enabled,
    // so it would show up as disabled if the program ignored which menu is opening.
    WinSendMsg(mainWindow.hwndFrame, WM_INITMENU, MPFROMSHORT(IDM_ADDRESS_MENU), 0);
    EXPECT_FALSE(disabled(fifth)) << "another menu leaves the system menu alone";
    WinSendMsg(mainWindow.hwndFrame, WM_INITMENU, MPFROMSHORT(topId), MPFROMHWND(pulldown));
    EXPECT_TRUE(disabled(fifth));
    enable(fifth);
    WinSendMsg(mainWindow.hwndFrame, WM_INITMENU, MPFROMSHORT(topId), MPFROMHWND(pulldown));
    EXPECT_TRUE(disabled(fifth)) << "disabled afresh";
    // Left enabled on purpose: the check at 70 then proves that opening the menu by keyboard
    // disabled the item, not one of the messages sent here.
    enable(fifth);
  });
  // The user opens the system menu with Alt+Space.
  headless->Key(60, screens::CharKey(' ', KC_ALT));
  At(70, [] {
    HWND sysMenu = WinWindowFromID(mainWindow.hwndFrame, FID_SYSMENU);
    USHORT topId = SHORT1FROMMR(WinSendMsg(sysMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), 0));
    MENUITEM top = {};
    WinSendMsg(sysMenu, MM_QUERYITEM, MPFROM2SHORT(topId, FALSE), MPFROMP(&top));
    USHORT fifth =
        SHORT1FROMMR(WinSendMsg(top.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(4), 0));
    USHORT attr = SHORT1FROMMR(WinSendMsg(top.hwndSubMenu, MM_QUERYITEMATTR,
                                          MPFROM2SHORT(fifth, FALSE), MPFROMSHORT(MIA_DISABLED)));
    EXPECT_TRUE(attr & MIA_DISABLED);
  });
  Key(80, VK_ESC);
  Close(100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(WholeProgram, TrackingMovesOnAnEightPixelGridUpToTheStartUpSize) {
  At(50, [] {
    // Zeroed first, so the grid, maximum size and flag checked below can only come from the
    // frame's answer.
    TRACKINFO track = {};
    MRESULT r =
        WinSendMsg(mainWindow.hwndFrame, WM_QUERYTRACKINFO, MPFROMSHORT(TF_RIGHT), MPFROMP(&track));
    EXPECT_TRUE(LONGFROMMR(r));
    EXPECT_EQ(track.cxGrid, 8);
    EXPECT_EQ(track.cyGrid, 8);
    EXPECT_EQ(track.ptlMaxTrackSize.x, mainWindow.frameCx);
    EXPECT_EQ(track.ptlMaxTrackSize.y, mainWindow.frameCy);
    EXPECT_TRUE(track.fs & TF_GRID);
  });
  Close(100);
  EXPECT_EQ(Run(), 0);
}

// The steps of start-up that the menu bar and the scroll bar see, in order, and whether
// the refresh timer ran at the time of each.
std::vector<std::string> startUpSteps;
// The procedures that subclassing replaced, to which the recorders pass every message. A non-null
// menuProc also marks that the recorders are installed.
PFNWP menuProc = nullptr;
PFNWP scrollBarProc = nullptr;

// Whether the client's refresh timer runs: a running one is stopped and started again.
bool RefreshTimerRuns(HWND frame) {
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  // Stopping is the probe: WinStopTimer returns FALSE when no such timer exists. A timer that was
  // running must be started again with the same id and interval, or the program would go on
  // without its refresh.
  if (!WinStopTimer(mainWindow.hab, client, ID_TIMER_REFRESH)) return false;
  WinStartTimer(mainWindow.hab, client, ID_TIMER_REFRESH, REFRESH_INTERVAL_MS);
  return true;
}

// Records a step with whether the refresh timer runs.
void RecordStep(HWND frame, const std::string& step) {
  startUpSteps.push_back(step + (RefreshTimerRuns(frame) ? ", timer running" : ""));
}

// The step of setting a menu item enabled or disabled.
std::string ItemStep(USHORT id, bool enabled) {
  return "item " + std::to_string(id) + (enabled ? " enabled" : " disabled");
}

// Records the menu bar's item changes.
MRESULT EXPENTRY RecordMenu(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == MM_SETITEMATTR) {
    // Recorded before the menu handles the message, so the timer state belongs to the moment of
    // the call.
    RecordStep(WinQueryWindow(hwnd, QW_PARENT, FALSE),
               ItemStep(SHORT1FROMMP(mp1), !(SHORT2FROMMP(mp2) & MIA_DISABLED)));
  }
  return menuProc(hwnd, msg, mp1, mp2);
}

// Records the scroll bar's slider and range.
MRESULT EXPENTRY RecordScrollBar(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == SBM_SETSCROLLBAR) {
    RecordStep(WinQueryWindow(hwnd, QW_PARENT, FALSE),
               "slider " + std::to_string(SHORT1FROMMP(mp1)) + " of " +
                   std::to_string(SHORT1FROMMP(mp2)) + ".." + std::to_string(SHORT2FROMMP(mp2)));
  }
  return scrollBarProc(hwnd, msg, mp1, mp2);
}

TEST_F(WholeProgram, StartUpSetsTheMenuItemsThenTheScrollBarThenStartsTheTimer) {
  startUpSteps.clear();
  menuProc = nullptr;
  // The client's first map comes from its WM_CREATE, with the frame controls in place.
  memory.on_request = [](const Request& r) {
    // Only the first map request installs the recorders. Doing it again would store RecordMenu as
    // its own predecessor, and it would then call itself without end.
    if (r.function != DEVFN_MAP || menuProc) return;
    HWND frame = WinQueryWindow(HWND_DESKTOP, QW_TOP, FALSE);
    // Walks the top-level windows from the top until one has a menu bar as a child, which
    // identifies the program's frame.
    while (frame && !WinWindowFromID(frame, FID_MENU)) {
      frame = WinQueryWindow(frame, QW_NEXT, FALSE);
    }
    menuProc = WinSubclassWindow(WinWindowFromID(frame, FID_MENU), RecordMenu);
    scrollBarProc = WinSubclassWindow(WinWindowFromID(frame, FID_VERTSCROLL), RecordScrollBar);
  };
  At(0, [] { RecordStep(mainWindow.hwndFrame, "start-up done"); });
  Close(10);
  EXPECT_EQ(Run(), 0);
  // Only the last step carries "timer running", so the timer was started after the slider was set
  // and before start-up finished.
  EXPECT_EQ(startUpSteps, (std::vector<std::string>{
                              ItemStep(IDM_STOP_SCAN, false),
                              ItemStep(IDM_FREEZE, true),
                              ItemStep(IDM_UNFREEZE, false),
                              "slider 8 of 0..16",
                              "start-up done, timer running",
                          }));
}

// Records what the client window sees of its own destruction.
struct DestroySeen {
  // Each field is filled once, on WM_DESTROY, before the client's own procedure handles that
  // message.
  bool seen = false;
  bool pageGone = false;
  bool deviceOpen = false;
  USHORT frozen = 0;
};
DestroySeen destroySeen;
// A window procedure is a plain function and can't capture the fixture, so it reaches the device
// through this pointer, which is valid only while the test that set it runs.
RecordedMemory* destroyMemory = nullptr;
PFNWP clientProc = nullptr;

MRESULT EXPENTRY RecordDestroy(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DESTROY) {
    // The device counts as open while no close has been recorded.
    destroySeen = {true, textCellWindow.pageBuf == nullptr, destroyMemory->closes == 0,
                   viewState.frozen};
  }
  return clientProc(hwnd, msg, mp1, mp2);
}

class ShutdownTest : public WholeProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(ShutdownTest, TearsDownInOrderFrozenOrNot) {
  destroySeen = {};
  destroyMemory = &memory;
  At(50, [] { clientProc = WinSubclassWindow(mainWindow.hwndClient, RecordDestroy); });
  // F9 freezes the view, so the parameter also gives the frozen state expected at destruction.
  if (GetParam()) Key(60, VK_F9);
  // Drops all requests made so far; the log checked after Run then holds only those of the
  // shutdown, a single unmap.
  At(300, [this] { memory.log.clear(); });
  Close(310);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(destroySeen.seen);
  EXPECT_TRUE(destroySeen.pageGone) << "the presentation space goes before the frame";
  EXPECT_TRUE(destroySeen.deviceOpen);
  EXPECT_EQ(destroySeen.frozen, GetParam() ? 1 : 0);
  EXPECT_EQ(memory.closes, 1);
  ASSERT_EQ(memory.log.size(), 1u);
  EXPECT_EQ(memory.log[0].function, DEVFN_UNMAP);
  EXPECT_EQ(memory.log[0].address_in, 0u);
  EXPECT_EQ(os2::SelCount(), 0) << "no mapping left";
}

INSTANTIATE_TEST_SUITE_P(FrozenOrNot, ShutdownTest, ::testing::Bool());

// The last argument starts the platform without the memory device, so the program fails to open
// it.
class NoDriver : public WholeProgram {
 protected:
  void SetUp() override { StartPlatform(640, 480, false); }
};

TEST_F(NoDriver, ShowsOnlyTheMessageBoxAndEndsWithStatusOne) {
  At(50, [this] {
    std::string text = Text();
    EXPECT_NE(text.find("QUANDREL cannot run unless"), std::string::npos) << text;
    EXPECT_NE(text.find("Reboot the system."), std::string::npos) << text;
    EXPECT_EQ(mainWindow.hwndFrame, 0u) << "no window of the program exists";
  });
  // Enter dismisses the box and the program ends by itself; no Close is queued, since there is no
  // main window to close.
  Key(60, VK_NEWLINE);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(START_UP_FAILURE_TEXT,
            std::string("QUANDREL cannot run unless the device driver KESTRIN.SYS is "
                        "installed.  To install it follow this procedure:\n"
                        "(1) copy KESTRIN.SYS to the root directory of drive C:.\n"
                        "(2) Edit CONFIG.SYS to include the line, "
                        "\"DEVICE=C:\\KESTRIN.SYS\".\n"
                        "(3) Reboot the system.\n"));
}

TEST_F(WholeProgram, DraggingTheSizingBorderStopsAtTheStartUpSize) {
  // The frame on 640 x 480: its right border's middle, in pixels from the top-left.
  At(40, [this] {
    RECTL frame = DesktopRect(mainWindow.hwndFrame);
    int x = frame.xRight - 4;
    // Window coordinates count up from the bottom of the desktop and mouse coordinates down from
    // the top, hence the subtraction from 480.
    int y = 480 - (frame.yBottom + frame.yTop) / 2;
    using Action = screens::MouseInput::Action;
    headless->Mouse(50, screens::MouseAt(Action::Press, x, y));
    headless->Mouse(51, screens::MouseAt(Action::Move, x + 40, y));
    headless->Mouse(52, screens::MouseAt(Action::Release, x + 40, y));
    // The second drag can grip the border at the same x because the first one must have left the
    // size unchanged. Its 21 pixels are no multiple of 8, so the width shows whether the grid was
    // applied.
    headless->Mouse(60, screens::MouseAt(Action::Press, x, y));
    headless->Mouse(61, screens::MouseAt(Action::Move, x - 21, y));
    headless->Mouse(62, screens::MouseAt(Action::Release, x - 21, y));
  });
  At(55, [] {
    RECTL frame = DesktopRect(mainWindow.hwndFrame);
    EXPECT_EQ(frame.xRight - frame.xLeft, mainWindow.frameCx) << "no larger than at start-up";
  });
  At(65, [] {
    RECTL frame = DesktopRect(mainWindow.hwndFrame);
    LONG width = frame.xRight - frame.xLeft;
    // Needed beside the remainder check, which a frame that did not shrink at all would pass with
    // 0.
    EXPECT_LT(width, mainWindow.frameCx);
    EXPECT_EQ((mainWindow.frameCx - width) % 8, 0) << "in steps of one cell";
  });
  Close(100);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

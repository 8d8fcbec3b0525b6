// A long operation's look at its input: WinPeekMsg's filters and options, keys turned
// into their messages without anything dispatched or waited for, the other input kept for
// WinGetMsg, a close request seen at once; WinUpdateWindow and WinGetCurrentTime.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>
#include <vector>

#include "menu_mode.h"
#include "program_like.h"
#include "test_resources.h"
#include "window.h"
#include "wm_harness.h"

namespace {

using screens::CharKey;
using screens::VirtualKey;
using wmtest::Describe;
using wmtest::Lines;
using wmtest::Program;
using wmtest::Trace;
using Strings = std::vector<std::string>;

// Puts a program-like frame and client on a 120 x 50 desktop, then empties both the message queue
// and the trace, so a test sees just the input it supplies. Tests post messages or feed the
// headless screen, take them out through TakeAll or Next, and compare the Describe text.
// WinPeekMsg hands messages back without calling a window procedure, so an empty trace afterwards
// proves that nothing was dispatched.
class PeekTest : public wmtest::WmTest {
 protected:
  void SetUp() override {
    Start(120, 50);
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    wmtest::StartLikeTheProgram(hab_);
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
    }  // whatever the start-up posted
    // Clears the lines but keeps the names, because Describe needs them to print "frame" and
    // "client" instead of handles.
    Trace().lines.clear();
  }

  // Every message WinPeekMsg takes out of the queue in first..last, described.
  Strings TakeAll(USHORT first, USHORT last) {
    Strings got;
    QMSG q;
    // PM_REMOVE is what ends this loop: a message left in the queue would be found again on the
    // next pass. A range of 0, 0 means no limit on the message number.
    while (WinPeekMsg(hab_, &q, 0, first, last, PM_REMOVE)) {
      got.push_back(Describe(q.hwnd, q.msg, q.mp1, q.mp2));
    }
    return got;
  }
};

TEST_F(PeekTest, FiltersChooseTheOldestMessageAndOnlyRemoveTakesItOut) {
  HWND child = Make("child", Program().client);
  // Creating the child has already written trace lines, and the check at the end needs an empty
  // trace.
  Trace().lines.clear();
  struct Row {
    const char* name;
    HWND hwnd_filter;
    USHORT first;
    USHORT last;
    USHORT fs;
    const char* peeked;  // nullptr: none
    Strings left;        // what WinPeekMsg of everything takes out afterwards
  } rows[] = {
      {"every message, left", 0, 0, 0, PM_NOREMOVE, "client msg=0x1000",
       {"client msg=0x1000", "child WM_COMMAND 7 src=3", "frame msg=0x1001"}},
      {"every message, taken", 0, 0, 0, PM_REMOVE, "client msg=0x1000",
       {"child WM_COMMAND 7 src=3", "frame msg=0x1001"}},
      {"a range past the oldest", 0, WM_COMMAND, WM_COMMAND, PM_REMOVE,
       "child WM_COMMAND 7 src=3", {"client msg=0x1000", "frame msg=0x1001"}},
      {"a range of one message", 0, WM_USER + 1, WM_USER + 1, PM_REMOVE, "frame msg=0x1001",
       {"client msg=0x1000", "child WM_COMMAND 7 src=3"}},
      {"a range nothing is in", 0, WM_CHAR, WM_CHAR, PM_REMOVE, nullptr,
       {"client msg=0x1000", "child WM_COMMAND 7 src=3", "frame msg=0x1001"}},
      {"a window and those below it", Program().client, 0, 0, PM_REMOVE, "client msg=0x1000",
       {"child WM_COMMAND 7 src=3", "frame msg=0x1001"}},
      {"a window below", child, 0, 0, PM_REMOVE, "child WM_COMMAND 7 src=3",
       {"client msg=0x1000", "frame msg=0x1001"}},
      {"a window and a range", Program().client, WM_USER + 1, WM_USER + 1, PM_REMOVE, nullptr,
       {"client msg=0x1000", "child WM_COMMAND 7 src=3", "frame msg=0x1001"}},
  };
  for (const Row& row : rows) {
    // The posting order sets the ages: client first, then child, then frame. In the last row the
    // client filter admits the first two, but the range asks for WM_USER + 1, which went to the
    // frame, so nothing matches.
    WinPostMsg(Program().client, WM_USER, MPVOID, MPVOID);
    WinPostMsg(child, WM_COMMAND, MPFROMSHORT(7), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    WinPostMsg(Program().frame, WM_USER + 1, MPVOID, MPVOID);
    QMSG q = {};
    BOOL found = WinPeekMsg(hab_, &q, row.hwnd_filter, row.first, row.last, row.fs);
    EXPECT_EQ(found != FALSE, row.peeked != nullptr) << row.name;
    // A failed EXPECT does not stop the test, so both conditions are checked again before
    // row.peeked is compared as text.
    if (found && row.peeked) {
      EXPECT_EQ(Describe(q.hwnd, q.msg, q.mp1, q.mp2), row.peeked) << row.name;
      EXPECT_EQ(q.time, clock_.NowMs()) << row.name;
    }
    // Besides checking what was left, this empties the queue, so that no row inherits messages
    // from the one before.
    EXPECT_EQ(TakeAll(0, 0), row.left) << row.name;
  }
  EXPECT_TRUE(Trace().lines.empty()) << "nothing was dispatched";
}

TEST_F(PeekTest, KeysReadyOnTheScreenBecomeTheirMessagesWithoutWaitingOrDispatching) {
  const uint64_t now = clock_.NowMs();
  screen_->Key(now, CharKey('x'));
  // Ctrl+H is translated to a WM_COMMAND for the frame. It is therefore missing from the WM_CHAR
  // results below and stays queued until the WM_COMMAND range is asked for.
  screen_->Key(now, CharKey('h', KC_CTRL));  // an accelerator
  screen_->Key(now, VirtualKey(VK_ESC));
  screen_->Key(now + 5, CharKey('y'));  // not typed yet
  EXPECT_EQ(TakeAll(WM_CHAR, WM_CHAR),
            (Strings{"client WM_CHAR fs=0x0001 rep=1 ch=0x78 vk=0x00",
                     "client WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x0F"}));
  EXPECT_EQ(TakeAll(WM_COMMAND, WM_COMMAND),
            (Strings{"frame WM_COMMAND " + std::to_string(wmtest::kFindHex) + " src=3"}));
  EXPECT_EQ(clock_.NowMs(), now) << "a peek does not wait";
  EXPECT_TRUE(Trace().lines.empty()) << "nothing was dispatched";
  // The virtual clock reaches now + 5 here, which makes the last key due.
  clock_.SleepMs(5);
  EXPECT_EQ(TakeAll(WM_CHAR, WM_CHAR), (Strings{"client WM_CHAR fs=0x0001 rep=1 ch=0x79 vk=0x00"}));
}

TEST_F(PeekTest, MenuKeysPeekedAtBecomeCharactersAndOpenNoMenu) {
  const struct {
    const char* name;
    screens::KeyInput key;
  } rows[] = {
      {"Alt alone", VirtualKey(VK_ALT, KC_LONEKEY)},
      {"Alt+Space", CharKey(' ', KC_ALT)},
      {"Alt+letter", CharKey('f', KC_ALT)},
  };
  for (const auto& row : rows) {
    // The key is due at once and is taken out before the next row, so a count of one belongs to
    // this row alone.
    screen_->Key(clock_.NowMs(), row.key);
    EXPECT_EQ(TakeAll(WM_CHAR, WM_CHAR).size(), 1u) << row.name;
    EXPECT_FALSE(os2::MenuModeActive()) << row.name;
  }
}

TEST_F(PeekTest, MouseInputWaitsForWinGetMsgInItsOrder) {
  const uint64_t now = clock_.NowMs();
  RECTL client = os2::DesktopRectOf(Program().client);
  const int x = static_cast<int>(client.xLeft) + 16;
  // The screen counts y down from the top, while window rectangles count up from the bottom. The
  // desktop is 50 * 8 = 400 pixels high, so with yBottom at 136 the point 16 pixels above it is
  // 399 - 136 - 16 = 247.
  const int y = 50 * 8 - 1 - static_cast<int>(client.yBottom) - 16;
  screen_->Mouse(now, screens::MouseAt(screens::MouseInput::Action::Press, x, y));
  screen_->Key(now, CharKey('x'));
  screen_->Mouse(now, screens::MouseAt(screens::MouseInput::Action::Release, x, y));
  // The press came before the key, yet an unfiltered peek passes over it and returns the key
  // alone.
  EXPECT_EQ(TakeAll(0, 0), (Strings{"client WM_CHAR fs=0x0001 rep=1 ch=0x78 vk=0x00"}));
  Strings later;
  for (int i = 0; i < 2; ++i) {
    QMSG q = Next();
    later.push_back(Describe(q.hwnd, q.msg, q.mp1, q.mp2).substr(0, 21));
  }
  EXPECT_EQ(later, (Strings{"client msg=0x0071", "client msg=0x0072"}));
}

TEST_F(PeekTest, ACloseRequestIsQueuedAtOnceAndEndsTheLoopAfterwards) {
  screen_->Close(clock_.NowMs());
  QMSG q = {};
  // PM_NOREMOVE matters: Run below needs this same message to reach the client, which answers it
  // by posting WM_QUIT.
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_CLOSE, WM_QUIT, PM_NOREMOVE));
  EXPECT_EQ(Describe(q.hwnd, q.msg, q.mp1, q.mp2), "frame WM_CLOSE");
  Run();
  // The frame's own procedure traces nothing but WM_QUERYTRACKINFO, so the client's line is the
  // one trace of the close.
  EXPECT_EQ(Lines({"WM_CLOSE"}), (Strings{"client WM_CLOSE"})) << "the frame passed it on";
}

TEST_F(PeekTest, UpdateWindowPaintsTheTreeAndShowsTheDesktop) {
  HWND top = Make("top", HWND_DESKTOP, WS_VISIBLE, "Recorder", 0, 0, 400, 40);
  // A WC_STATIC window does not use the recording procedure, so its painting leaves no trace line.
  // The search for "after" in the screen text shows that it was painted.
  HWND label = WinCreateWindow(top, WC_STATIC, "before", WS_VISIBLE | SS_TEXT, 8, 8, 200, 8, 0,
                               HWND_TOP, 1, nullptr, nullptr);
  WinInvalidateRect(top, nullptr, FALSE);
  WinSetWindowText(label, "after");
  Trace().lines.clear();
  // Earlier steps may have presented the desktop already, so the count is compared with this
  // starting value.
  const int presents = screen_->present_count();
  EXPECT_TRUE(WinUpdateWindow(top));
  EXPECT_EQ(Lines({"WM_PAINT"}), (Strings{"top WM_PAINT"}));
  EXPECT_EQ(screen_->present_count(), presents + 1);
  EXPECT_NE(screen_->Text().find("after"), std::string::npos);
  EXPECT_FALSE(WinUpdateWindow(0xDEAD)) << "no such window";
}

TEST_F(PeekTest, CurrentTimeIsThePlatformClock) {
  const ULONG before = WinGetCurrentTime(hab_);
  clock_.SleepMs(1234);
  EXPECT_EQ(WinGetCurrentTime(hab_) - before, 1234u);
}

}  // namespace

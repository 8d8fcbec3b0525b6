// The anchor block, the message queue, timers, painting order, window creation and
// destruction, focus and the nested modal loop, as message sequences.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>
#include <vector>

#include "os2/doscalls/devices.h"
#include "window.h"
#include "wm_harness.h"

namespace {

using wmtest::Lines;
using wmtest::Trace;
using Strings = std::vector<std::string>;

// Uses the harness as it stands: an 80 x 25 cell desktop of 640 x 200 pixels, one queue and the
// two recording classes. The virtual clock starts at 0 and moves when a test sleeps or WinGetMsg
// waits, which is why tests can expect exact times. Tests set up windows, timers and input, take
// messages with Next or Run, and compare the order in which they arrive or are traced.
class QueueTest : public wmtest::WmTest {};

TEST_F(QueueTest, InitializeOnceTerminateAndStartAgain) {
  EXPECT_EQ(WinInitialize(0), 0u) << "a second WinInitialize without WinTerminate";
  HWND w = Make("w");
  EXPECT_NE(w, 0u);
  EXPECT_FALSE(WinTerminate(hab_ + 1));
  EXPECT_TRUE(WinTerminate(hab_));
  // TearDown terminates whatever hab_ holds, so it is zeroed while no session exists and set again
  // by the next WinInitialize.
  hab_ = 0;
  RECTL r;
  EXPECT_FALSE(WinQueryWindowRect(w, &r)) << "windows are gone after WinTerminate";
  hab_ = WinInitialize(0);
  ASSERT_NE(hab_, 0u);
  EXPECT_EQ(os2::FindClass("Recorder"), nullptr) << "classes are gone after WinTerminate";
  EXPECT_NE(os2::FindClass(WC_FRAME), nullptr);
  EXPECT_NE(WinCreateMsgQueue(hab_, 0), 0u);
  EXPECT_EQ(WinCreateMsgQueue(hab_, 0), 0u) << "one queue per thread";
}

TEST_F(QueueTest, TheAnchorBlockOfAWindowIsTheSessions) {
  HWND w = Make("w");
  HWND gone = Make("gone");
  // The handle is kept after the window is gone, to show that a stale handle gets the same answer
  // as one that never existed.
  WinDestroyWindow(gone);
  struct Row {
    const char* name;
    HWND hwnd;
    HAB hab;
  } rows[] = {
      {"a window", w, hab_},
      {"the desktop", HWND_DESKTOP, hab_},
      {"a destroyed window", gone, 0},
      {"no window", 0xDEAD, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(WinQueryAnchorBlock(row.hwnd), row.hab) << row.name;
  EXPECT_TRUE(WinTerminate(hab_));
  hab_ = 0;
  EXPECT_EQ(WinQueryAnchorBlock(w), 0u) << "after WinTerminate";
}

TEST_F(QueueTest, MessagesComeAsPostedThenInputThenPaintThenTimer) {
  HWND w = Make("w");
  WinSetFocus(HWND_DESKTOP, w);
  QMSG drained;
  // A new visible window starts out invalid. Its first paint is worked off here so that the
  // WM_PAINT seen later comes from the WinInvalidateRect below.
  while (os2::FindWindow(w)->invalid) {
    drained = Next();
    WinDispatchMsg(hab_, &drained);
  }
  // The four sources are set up in the reverse of the order expected, so arrival order cannot
  // explain the result.
  WinStartTimer(hab_, w, 7, 10);
  clock_.SleepMs(20);  // the timer is due
  WinInvalidateRect(w, nullptr, FALSE);
  screen_->Key(0, screens::CharKey('x'));
  WinPostMsg(w, WM_USER, MPVOID, MPVOID);
  Strings got;
  for (int i = 0; i < 4; ++i) {
    QMSG q = Next();
    got.push_back(wmtest::Describe(q.hwnd, q.msg, q.mp1, q.mp2));
    // Dispatching lets the window paint itself. Left undispatched, it would stay invalid and its
    // WM_PAINT would still be pending ahead of the timer.
    WinDispatchMsg(hab_, &q);
  }
  EXPECT_EQ(got, (Strings{"w msg=0x1000", "w WM_CHAR fs=0x0001 rep=1 ch=0x78 vk=0x00",
                          "w WM_PAINT", "w WM_TIMER 7"}));
}

TEST_F(QueueTest, TimerCoalescesWhileTheThreadSleeps) {
  HWND w = Make("w");
  WinStartTimer(hab_, w, 1, 125);
  DosSleep(1000);  // eight periods pass without a message being taken
  std::vector<ULONG> times;
  for (int i = 0; i < 3; ++i) {
    QMSG q = Next();
    if (q.msg == WM_PAINT) {
      WinDispatchMsg(hab_, &q);
      // The visible window also has a paint pending. It is dispatched and not counted, so the loop
      // still collects three timer messages.
      --i;
      continue;
    }
    ASSERT_EQ(q.msg, WM_TIMER);
    times.push_back(q.time);
  }
  // The first message carries the time it was taken, 8 * 125 = 1000, and the following ones are a
  // full period apart.
  EXPECT_EQ(times, (std::vector<ULONG>{1000, 1125, 1250}))
      << "one WM_TIMER for the missed periods, then the period again";
}

TEST_F(QueueTest, StartingARunningTimerRestartsItsPeriod) {
  // Style 0 leaves the window hidden, so no WM_PAINT can come before the timer message.
  HWND w = Make("w", HWND_DESKTOP, 0);
  WinStartTimer(hab_, w, 1, 100);
  clock_.SleepMs(60);
  WinStartTimer(hab_, w, 1, 100);
  QMSG q = Next();
  EXPECT_EQ(q.msg, WM_TIMER);
  // The second start came at 60, so the timer is due at 60 + 100 = 160. Without the restart it
  // would have been due at 100.
  EXPECT_EQ(q.time, 160u);
  EXPECT_TRUE(WinStopTimer(hab_, w, 1));
  EXPECT_FALSE(WinStopTimer(hab_, w, 1)) << "a stopped timer is not running";
}

TEST_F(QueueTest, WaitingPresentsAndSleepsUntilTheNextTimer) {
  HWND w = Make("w", HWND_DESKTOP, 0);
  WinStartTimer(hab_, w, 1, 125);
  int presents = screen_->present_count();
  QMSG q = Next();
  EXPECT_EQ(q.msg, WM_TIMER);
  EXPECT_EQ(clock_.NowMs(), 125u) << "the wait ends when the timer is due, not before";
  EXPECT_EQ(screen_->present_count(), presents + 1) << "the desktop is shown before waiting";
}

// A device that notes the times it is told to move on to.
class TickDevice : public os2::CharDevice {
 public:
  // The device borrows the vector and does not own it, so the vector must live for as long as
  // Update can be called.
  explicit TickDevice(std::vector<uint64_t>* t) : times(t) {}
  USHORT IOCtl(USHORT, USHORT, void*, void*) override { return NO_ERROR; }
  void Update(uint64_t now_ms) override { times->push_back(now_ms); }
  std::vector<uint64_t>* times;
};

TEST_F(QueueTest, DevicesMoveOnBeforeEachMessage) {
  std::vector<uint64_t> times;
  os2::DevRegister("TICK$", std::make_unique<TickDevice>(&times));
  HWND w = Make("w", HWND_DESKTOP, 0);
  WinStartTimer(hab_, w, 1, 50);
  Next();
  Next();
  // The times are those at the end of each wait, and there is one per message. An update made
  // before waiting would have added a 0 in front.
  EXPECT_EQ(times, (std::vector<uint64_t>{50, 100}));
}

TEST_F(QueueTest, QuitEndsTheLoop) {
  // Window 0 addresses the queue itself; WinGetMsg still fills in q for the quit message although
  // it answers FALSE.
  WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, WM_QUIT);
}

TEST_F(QueueTest, DefaultCloseQuitsAndTheScreenCloseEndsARun) {
  HWND w = Make("w");
  WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE);
  screen_->Close(10);
  Run();
  EXPECT_EQ(Lines({"WM_CLOSE"}), (Strings{})) << "without a main frame the screen quits";
  Trace().lines.clear();
  // The recording procedure has no hook for this window and passes the message on to
  // WinDefWindowProc, whose answer is then read from the queue.
  WinSendMsg(w, WM_CLOSE, MPVOID, MPVOID);
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0)) << "WinDefWindowProc answers WM_CLOSE with WM_QUIT";
}

TEST_F(QueueTest, SyncPaintWindowsPaintBeforeTheCallReturns) {
  // This window paints before Make has stored its name. The trace can still say "sync" because
  // Make also passes the name as window text, which NameOf falls back on.
  HWND sync = Make("sync", HWND_DESKTOP, WS_VISIBLE, "SyncRecorder");
  HWND plain = Make("plain", HWND_DESKTOP, WS_VISIBLE, "Recorder");
  EXPECT_EQ(Lines({"WM_PAINT"}), (Strings{"sync WM_PAINT"}))
      << "a shown CS_SYNCPAINT window paints inside WinCreateWindow";
  Trace().lines.clear();
  WinInvalidateRect(sync, nullptr, FALSE);
  WinInvalidateRect(plain, nullptr, FALSE);
  EXPECT_EQ(Lines({"WM_PAINT"}), (Strings{"sync WM_PAINT"}));
  Trace().lines.clear();
  // The plain window was invalidated at creation and again above, yet one dispatched message
  // paints it.
  QMSG q = Next();
  WinDispatchMsg(hab_, &q);
  EXPECT_EQ(Lines({"WM_PAINT"}), (Strings{"plain WM_PAINT"})) << "the other waits for the queue";
}

TEST_F(QueueTest, HiddenWindowsAreNotPaintedUntilShown) {
  HWND w = Make("w", HWND_DESKTOP, 0, "SyncRecorder");
  WinInvalidateRect(w, nullptr, FALSE);
  EXPECT_EQ(Lines({"WM_PAINT"}), (Strings{}));
  WinShowWindow(w, TRUE);
  // Lines keeps the order of the trace, not of the words asked for, so this checks that the show
  // message precedes the paint. Describe has no name for 0x0005 and prints the number.
  EXPECT_EQ(Lines({"WM_PAINT", "msg=0x0005"}), (Strings{"w msg=0x0005", "w WM_PAINT"}));
}

TEST_F(QueueTest, PaintsReachParentsBeforeChildren) {
  HWND parent = Make("parent");
  Make("child", parent);
  Strings got;
  for (int i = 0; i < 2; ++i) {
    QMSG q = Next();
    got.push_back(wmtest::Describe(q.hwnd, q.msg, q.mp1, q.mp2));
    // Painting the parent makes it valid, which lets the child's WM_PAINT come next.
    WinDispatchMsg(hab_, &q);
  }
  EXPECT_EQ(got, (Strings{"parent WM_PAINT", "child WM_PAINT"}));
}

TEST_F(QueueTest, CreateSendsWmCreateAndANonzeroAnswerFailsIt) {
  EXPECT_TRUE(WinRegisterClass(hab_, "Refuser",
                               [](HWND h, USHORT m, MPARAM a, MPARAM b) -> MRESULT {
                                 // The recorder is called for its trace line alone; its answer is
                                 // dropped so that WM_CREATE can be refused on the next line.
                                 wmtest::RecordingProc(h, m, a, b);
                                 return m == WM_CREATE ? MRFROMSHORT(TRUE) : MRESULT(0);
                               },
                               0, 0));
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "Refuser", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr,
                            nullptr),
            0u);
  // A refused window is still sent WM_DESTROY. The size is asserted because the next checks index
  // the lines, and they search for a word because this window has neither name nor text, leaving
  // its handle as the prefix.
  ASSERT_EQ(Trace().lines.size(), 2u);
  EXPECT_NE(Trace().lines[0].find("WM_CREATE"), std::string::npos);
  EXPECT_NE(Trace().lines[1].find("WM_DESTROY"), std::string::npos);
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "NoSuchClass", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0,
                            nullptr, nullptr),
            0u);
  EXPECT_FALSE(WinRegisterClass(hab_, "", wmtest::RecordingProc, 0, 0));
}

TEST_F(QueueTest, DestroyReachesChildrenFirst) {
  HWND p = Make("p", HWND_DESKTOP, 0);
  Make("a", p, 0);
  HWND b = Make("b", p, 0);
  Make("b1", b, 0);
  Trace().lines.clear();
  EXPECT_TRUE(WinDestroyWindow(p));
  // Make puts a new window on top of its siblings, so b lies above a and goes first, after its own
  // child b1. The parent comes last.
  EXPECT_EQ(Lines({"WM_DESTROY"}),
            (Strings{"b1 WM_DESTROY", "b WM_DESTROY", "a WM_DESTROY", "p WM_DESTROY"}));
  EXPECT_FALSE(WinDestroyWindow(p)) << "a destroyed handle names nothing";
  EXPECT_FALSE(WinDestroyWindow(HWND_DESKTOP));
}

TEST_F(QueueTest, TreeQueries) {
  HWND p = Make("p", HWND_DESKTOP, 0);
  HWND c = Make("c", p, 0, "Recorder", 3, 4, 50, 60, 42);
  EXPECT_EQ(WinQueryWindow(c, QW_PARENT, FALSE), p);
  EXPECT_EQ(WinQueryWindow(p, QW_PARENT, FALSE), HWND_DESKTOP);
  EXPECT_EQ(WinWindowFromID(p, 42), c);
  EXPECT_EQ(WinWindowFromID(p, 43), 0u);
  EXPECT_EQ(WinQueryDesktopWindow(hab_, 0), HWND_DESKTOP);
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(c, &r));
  // The rectangle is in the window's own coordinates: its right edge is the width 50, not 3 + 50
  // in the parent.
  EXPECT_EQ(r.xRight, 50);
  EXPECT_EQ(r.yTop, 60);
  ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &r));
  EXPECT_EQ(r.xRight, 640);
  EXPECT_EQ(r.yTop, 200);
}

TEST_F(QueueTest, TheDesktopMeasuresTheScreenInPixels) {
  // This restarts the platform and replaces hab_, so no handle from before it may be used
  // afterwards.
  StartPixels(641, 480);
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(WinQueryDesktopWindow(hab_, 0), &r));
  EXPECT_EQ(r.xRight, 641);
  EXPECT_EQ(r.yTop, 480);
  // 641 pixels hold 80 columns of 8, and the odd pixel adds no column.
  EXPECT_EQ(os2::DesktopSize().cols, 80);
}

TEST_F(QueueTest, FocusChangesTellBothWindows) {
  HWND a = Make("a");
  HWND b = Make("b");
  WinSetFocus(HWND_DESKTOP, a);
  Trace().lines.clear();
  WinSetFocus(HWND_DESKTOP, b);
  EXPECT_EQ(Lines({"WM_SETFOCUS"}), (Strings{"a WM_SETFOCUS FALSE", "b WM_SETFOCUS TRUE"}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), b);
}

TEST_F(QueueTest, KeysGoToTheFocusWindowAndNotToADisabledOne) {
  HWND a = Make("a");
  WinSetFocus(HWND_DESKTOP, a);
  WinEnableWindow(a, FALSE);
  screen_->Key(0, screens::CharKey('q'));
  // The close is due after the key, so Run handles the key first and then ends. An empty result
  // therefore means the key was dropped, not that it was still waiting.
  screen_->Close(5);
  Run();
  EXPECT_EQ(Lines({"WM_CHAR"}), (Strings{}));
}

TEST_F(QueueTest, ModalLoopDisablesTheOwnerUntilDone) {
  HWND owner_frame = Make("owner");
  HWND owner = Make("client", owner_frame);
  static bool done = false;
  // A static is initialised once per process, so it is reset here in case the test runs again in
  // the same process.
  done = false;
  bool owner_enabled_inside = true;
  // The hook stays registered until TearDown, when the locals it captures are gone. It must touch
  // them for no message but WM_USER.
  Trace().hooks[owner] = [&](HWND, USHORT msg, MPARAM, MPARAM, bool* handled) -> MRESULT {
    if (msg == WM_USER) {
      *handled = true;
      owner_enabled_inside = os2::IsEnabledForInput(owner);
      done = true;
    }
    return 0;
  };
  // Posted before the loop starts, so it is the modal loop that dispatches it. The hook then looks
  // at the owner from inside and ends the loop through done.
  WinPostMsg(owner, WM_USER, MPVOID, MPVOID);
  EXPECT_TRUE(os2::RunModalLoop(owner, &done));
  EXPECT_FALSE(owner_enabled_inside) << "the owner's top-level window is disabled meanwhile";
  EXPECT_TRUE(os2::IsEnabledForInput(owner)) << "and enabled again afterwards";
}

TEST_F(QueueTest, QuitInsideAModalLoopEndsItAndTheOuterLoop) {
  static bool never = false;
  WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
  // The flag stays false, so the quit message is what ends this loop, and FALSE tells the caller
  // so.
  EXPECT_FALSE(os2::RunModalLoop(0, &never));
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0)) << "the quit message is posted again";
}

struct EdgeRow {
  const char* name;
  LONG px;
  int cell;
};

// Plain arithmetic that needs no platform, hence no fixture. The result is (px + 4) / 8 rounded
// down: 20 gives 3 and 19 gives 2. For -5 it is -1 / 8, which must become -1, where C++ integer
// division would give 0.
TEST(CellGeometry, EdgesRoundToTheNearestCellHalvesUp) {
  const EdgeRow rows[] = {
      {"on a boundary", 16, 2}, {"just past", 19, 2},   {"half up", 20, 3},
      {"nearly next", 23, 3},   {"centred client", 108, 14}, {"its right edge", 692, 87},
      {"negative half", -4, 0}, {"negative", -5, -1},
  };
  for (const EdgeRow& r : rows) EXPECT_EQ(os2::CellColOfX(r.px), r.cell) << r.name;
}

TEST_F(QueueTest, RectanglesKeepAtLeastOneCell) {
  // 80 x 25 desktop, 200 pixels high: the top edge at 164 lies half way and rounds up.
  EXPECT_EQ(os2::CellsOfRect({108, 36, 692, 164}, true), (os2::CellRect{14, 4, 73, 16}));
  EXPECT_EQ(os2::CellsOfRect({10, 10, 12, 11}, true).cols, 1);
  // Both 10 and 11 round to edge 1, which would leave no row, so the height is raised to one. A
  // rectangle with no width at all, as in the next check, stays empty.
  EXPECT_EQ(os2::CellsOfRect({10, 10, 12, 11}, true).rows, 1);
  EXPECT_TRUE(os2::CellsOfRect({10, 10, 10, 11}, true).empty());
  // A dialog unit is a quarter of the character width across and an eighth of its height upwards,
  // so both calls measure one 8 x 8 cell.
  EXPECT_EQ(os2::DlgUnitsToPxX(4), 8);
  EXPECT_EQ(os2::DlgUnitsToPxY(8), 8);
}

}  // namespace

// The order in which input reaches the program: a close request ahead of everything
// queued; a navigation key that queued up again and again while the thread slept made one
// message for the client (and only for the client: menus, a tracked frame and a dialog
// get every key); the desktop shown after input even while a timer is overdue.
#include <gtest/gtest.h>
#include <os2.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "input.h"
#include "menu_mode.h"
#include "program_like.h"
#include "test_resources.h"
#include "window.h"
#include "wm_harness.h"
#include "wm_state.h"

namespace {

using screens::CharKey;
using screens::KeyInput;
using screens::VirtualKey;
using wmtest::Lines;
using wmtest::Program;
using wmtest::Trace;
using Strings = std::vector<std::string>;

constexpr ULONG kFlashMs = 1000;
constexpr uint64_t kAfterTheSleepMs = 2000;  // keys at 10 are all routed by then

// What the client does after the sleep of its 's' key, before it returns.
std::function<void()>& AfterSleep() {
  static std::function<void()> after;
  return after;
}

PFNWP g_client_proc = nullptr;

// The program-like client, whose 's' key sleeps as a refusal's flash does.
MRESULT EXPENTRY SleepyClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = g_client_proc(hwnd, msg, mp1, mp2);
  bool key_down = msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP);
  if (key_down && (SHORT1FROMMP(mp1) & KC_CHAR) && SHORT1FROMMP(mp2) == 's') {
    DosSleep(kFlashMs);
    if (AfterSleep()) AfterSleep()();
  }
  return result;
}

class InputOrderTest : public wmtest::WmTest {
 protected:
  void SetUp() override { StartProgram(); }
  void TearDown() override {
    AfterSleep() = nullptr;
    WmTest::TearDown();
  }

  // (Re)starts the window manager with the program-like frame and the sleepy client.
  void StartProgram() {
    Start(120, 50);  // room for the frame to move
    Trace() = wmtest::TraceState{};
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    wmtest::StartLikeTheProgram(hab_);
    g_client_proc = WinSubclassWindow(Program().client, SleepyClientProc);
    AfterSleep() = nullptr;
    Trace().lines.clear();
    start_ms_ = clock_.NowMs();
  }

  // Scripts keys t_ms after the start, all at once.
  void Keys(uint64_t t_ms, const std::vector<KeyInput>& keys) {
    for (const KeyInput& key : keys) screen_->Key(start_ms_ + t_ms, key);
  }

  // Runs until the close request scripted close_at_ms after the start ends the loop.
  void RunToEnd(uint64_t close_at_ms) {
    screen_->Close(start_ms_ + close_at_ms);
    Run();
  }

  uint64_t start_ms_ = 0;  // the virtual time of the start
};

// count copies of a key.
std::vector<KeyInput> Times(int count, const KeyInput& key) {
  return std::vector<KeyInput>(static_cast<size_t>(count), key);
}

// keys after the key that sleeps.
std::vector<KeyInput> AfterS(std::vector<std::vector<KeyInput>> runs) {
  std::vector<KeyInput> keys = {CharKey('s')};
  for (const auto& run : runs) keys.insert(keys.end(), run.begin(), run.end());
  return keys;
}

// The virtual keys of the short form of events.
constexpr std::pair<const char*, USHORT> kKeyNames[] = {
    {"Up", VK_UP}, {"Down", VK_DOWN}, {"PgDn", VK_PAGEDOWN}, {"End", VK_END}, {"Enter", VK_ENTER}};

// An event written short: "Up", "S-Up" (with Shift), "Up^" (released), "Up*3" (a repeat
// count), the keys of kKeyNames, "x" (a character), "mouse".
screens::Event EventOf(const std::string& word) {
  screens::Event e;
  if (word == "mouse") {
    e.kind = screens::Event::Kind::Mouse;
    return e;
  }
  std::string name = word;
  USHORT flags = 0;
  if (name.rfind("S-", 0) == 0) {
    flags |= KC_SHIFT;
    name = name.substr(2);
  }
  size_t star = name.find('*');
  int repeat = star == std::string::npos ? 1 : std::stoi(name.substr(star + 1));
  name = name.substr(0, star);
  if (name.back() == '^') {
    flags |= KC_KEYUP;
    name.pop_back();
  }
  e.key = CharKey(name[0], flags);
  for (const auto& [key_name, vk] : kKeyNames) {
    if (name == key_name) e.key = VirtualKey(vk, flags);
  }
  e.key.repeat = static_cast<uint8_t>(repeat);
  return e;
}

// Events as EventOf reads them, a space between two.
std::string WordsOf(const std::deque<screens::Event>& events) {
  std::string words;
  for (const screens::Event& e : events) {
    if (!words.empty()) words += ' ';
    if (e.kind == screens::Event::Kind::Mouse) {
      words += "mouse";
      continue;
    }
    if (e.key.flags & KC_SHIFT) words += "S-";
    std::string name(1, static_cast<char>(e.key.ch));
    for (const auto& [key_name, vk] : kKeyNames) {
      if ((e.key.flags & KC_VIRTUALKEY) && e.key.vk == vk) name = key_name;
    }
    words += name;
    if (e.key.flags & KC_KEYUP) words += '^';
    if (e.key.repeat != 1) words += "*" + std::to_string(e.key.repeat);
  }
  return words;
}

TEST(FoldHeadRun, MakesOneKeyOfTheSameNavigationKeyAtTheHead) {
  const struct {
    const char* events;
    const char* folded;
  } kRows[] = {
      {"Up Up Up Down", "Up*3 Down"},
      {"PgDn PgDn End End", "PgDn*2 End End"},
      {"Up S-Up S-Up", "Up S-Up S-Up"},
      {"S-Up S-Up Up", "S-Up*2 Up"},
      {"Down Up Up", "Down Up Up"},
      {"x x x", "x x x"},
      {"Enter Enter", "Enter Enter"},
      {"Up Up^ Up Up^", "Up*2 Up^"},
      {"Up Up^ Up", "Up*2"},
      {"Up^ Up^", "Up^ Up^"},
      {"Up mouse Up", "Up mouse Up"},
      {"Up*200 Up*100", "Up*255"},
      {"", ""},
  };
  for (const auto& row : kRows) {
    std::deque<screens::Event> events;
    std::string words = row.events;
    for (size_t at = 0; at < words.size();) {
      size_t space = words.find(' ', at);
      if (space == std::string::npos) space = words.size();
      events.push_back(EventOf(words.substr(at, space - at)));
      at = space + 1;
    }
    os2::FoldHeadRun(&events);
    EXPECT_EQ(WordsOf(events), row.folded) << row.events;
  }
}

struct FoldCase {
  const char* name;
  std::vector<KeyInput> keys;
  Strings messages;  // the client's key messages and commands after the 's'
};

TEST_F(InputOrderTest, TheSameNavigationKeyQueuedDuringASleepReachesTheClientOnce) {
  const KeyInput up = VirtualKey(VK_UP), down = VirtualKey(VK_DOWN);
  const std::string up1 = "client WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x16";
  const std::string down1 = "client WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x18";
  const FoldCase cases[] = {
      {"arrows make one WM_CHAR with their count",
       AfterS({Times(5, up), {down}}),
       {"client WM_CHAR fs=0x0002 rep=5 ch=0x00 vk=0x16", down1}},
      {"a paging key's accelerator makes one WM_COMMAND",
       AfterS({Times(4, VirtualKey(VK_PAGEDOWN)), {up}}),
       {"client WM_COMMAND 121 src=3", up1}},
      {"only the run at the head", AfterS({{down}, Times(2, up)}), {down1, up1, up1}},
      {"without a sleep every key arrives", {CharKey('x'), up, up, up},
       {up1, up1, up1}},
  };
  for (const FoldCase& c : cases) {
    StartProgram();
    Keys(10, c.keys);
    RunToEnd(kAfterTheSleepMs);
    Strings got = Lines({"client WM_CHAR", "client WM_COMMAND"});
    ASSERT_FALSE(got.empty()) << c.name;
    got.erase(got.begin());  // the 's' or the 'x'
    EXPECT_EQ(got, c.messages) << c.name;
  }
}

TEST_F(InputOrderTest, MenuModeAfterTheSleepGetsEveryKey) {
  int stop = -1;
  AfterSleep() = [&] {
    ASSERT_TRUE(os2::SelectMenuBar(Program().frame));
    stop = os2::Wm().menu.stop;
  };
  Keys(10, AfterS({Times(3, VirtualKey(VK_RIGHT))}));
  RunToEnd(kAfterTheSleepMs);
  EXPECT_EQ(os2::Wm().menu.stop, stop + 3) << "three stops along the bar";
}

TEST_F(InputOrderTest, AFrameTrackedAfterTheSleepGetsEveryKey) {
  RECTL before = os2::DesktopRectOf(Program().frame);
  AfterSleep() = [] { WinSendMsg(Program().frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MOVE), 0); };
  Keys(10, AfterS({Times(3, VirtualKey(VK_LEFT)), {VirtualKey(VK_ENTER)}}));
  RunToEnd(kAfterTheSleepMs);
  EXPECT_EQ(os2::DesktopRectOf(Program().frame).xLeft, before.xLeft - 3 * 8)
      << "three grid steps";
}

TEST_F(InputOrderTest, ADialogOpenedAfterTheSleepGetsEveryKey) {
  HWND field = 0;
  AfterSleep() = [&] {
    HWND dialog = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE | FS_DLGBORDER, 100,
                                  50, 200, 80, Program().client, HWND_TOP, 1, nullptr, nullptr);
    field = Make("field", dialog, WS_VISIBLE, "Recorder", 8, 8, 100, 8, 2);
    WinSetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, field);
  };
  Keys(10, AfterS({Times(3, VirtualKey(VK_LEFT))}));
  RunToEnd(kAfterTheSleepMs);
  ASSERT_NE(field, 0u);
  EXPECT_EQ(Lines({"field WM_CHAR"}), Strings(3, "field WM_CHAR fs=0x0002 rep=1 ch=0x00 vk=0x15"));
}

TEST_F(InputOrderTest, ACloseRequestGoesAheadOfTheKeysQueuedBeforeIt) {
  Keys(10, AfterS({{CharKey('x'), VirtualKey(VK_UP), VirtualKey(VK_PAGEDOWN)}}));
  screen_->Close(start_ms_ + 11);  // while the 's' sleeps
  Keys(11, {VirtualKey(VK_DOWN)});
  Run();
  EXPECT_EQ(Lines({"client WM_CHAR", "client WM_COMMAND", "WM_CLOSE"}),
            (Strings{"client WM_CHAR fs=0x0001 rep=1 ch=0x73 vk=0x00", "client WM_CLOSE"}));
  EXPECT_EQ(clock_.NowMs(), start_ms_ + 10 + kFlashMs) << "the loop ends when the sleep does";
}

// The client's timer handler takes longer than the timer's period, so a tick is always
// due; each key changes the frame's title.
TEST_F(InputOrderTest, TheDesktopIsShownAfterInputWhileATimerIsOverdue) {
  static int keys = 0;
  static Strings stale;  // the ticks that found the desktop behind the keys
  keys = 0;
  stale.clear();
  static os2::VirtualClock* clock;
  static screens::HeadlessScreen* screen;
  static PFNWP next;
  clock = &clock_;
  screen = screen_.get();
  next = WinSubclassWindow(Program().client, [](HWND hwnd, USHORT msg, MPARAM mp1,
                                                MPARAM mp2) -> MRESULT {
    std::string title = "keys " + std::to_string(keys);
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
      title = "keys " + std::to_string(++keys);
      WinSetWindowText(Program().frame, title.c_str());
    } else if (msg == WM_TIMER) {
      if (keys > 0 && screen->Text().find(title) == std::string::npos) {
        stale.push_back(std::to_string(clock->NowMs()) + " ms: " + title + " not shown");
      }
      clock->SleepMs(200);  // longer than the period, without presenting
    }
    return next(hwnd, msg, mp1, mp2);
  });
  WinStartTimer(hab_, Program().client, 1, 125);
  for (uint64_t t : {10, 400, 800, 1200}) Keys(t, {CharKey('k')});
  RunToEnd(1600);
  EXPECT_EQ(keys, 4);
  EXPECT_EQ(stale, Strings{});
}

}  // namespace

// Test support for the window manager: a platform on a virtual clock and a headless
// desktop, and window procedures that write what they receive into a trace.
#ifndef QUANDREL_TESTS_OS2_PMWIN_WM_HARNESS_H
#define QUANDREL_TESTS_OS2_PMWIN_WM_HARNESS_H

#include <gtest/gtest.h>
#include <os2.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os2/boot/platform.h"
#include "os2/doscalls/clock.h"
#include "screens/headless/headless_screen.h"

namespace wmtest {

// A handler that may take a message before the recording procedure's default: it sets
// *handled and answers, or leaves *handled false.
using Hook = std::function<MRESULT(HWND, USHORT, MPARAM, MPARAM, bool* handled)>;

struct TraceState {
  std::vector<std::string> lines;
  std::map<HWND, std::string> names;
  std::map<HWND, Hook> hooks;
  std::map<HWND, PFNWP> next;  // the procedure a recording subclass passes on to
  bool recording = true;
};

inline TraceState& Trace() {
  static TraceState t;
  return t;
}

// The name a test gave a window, else its text, else its handle in hex.
inline std::string NameOf(HWND hwnd) {
  auto it = Trace().names.find(hwnd);
  if (it != Trace().names.end()) return it->second;
  char text[64];
  if (WinQueryWindowText(hwnd, sizeof text, text) > 0) return text;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(hwnd));
  return buf;
}

// One trace line: the window's name, the message and its parameters where they matter.
inline std::string Describe(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  char buf[160];
  std::string who = NameOf(hwnd);
  unsigned a = SHORT1FROMMP(mp1), b = SHORT2FROMMP(mp1);
  unsigned c = SHORT1FROMMP(mp2), d = SHORT2FROMMP(mp2);
  switch (msg) {
    case WM_CREATE: std::snprintf(buf, sizeof buf, "%s WM_CREATE", who.c_str()); break;
    case WM_DESTROY: std::snprintf(buf, sizeof buf, "%s WM_DESTROY", who.c_str()); break;
    case WM_SIZE:
      std::snprintf(buf, sizeof buf, "%s WM_SIZE %ux%u -> %ux%u", who.c_str(), a, b, c, d);
      break;
    case WM_ACTIVATE:
      std::snprintf(buf, sizeof buf, "%s WM_ACTIVATE %u,%u", who.c_str(), a, b ? 1u : 0u);
      break;
    case WM_SETFOCUS:
      std::snprintf(buf, sizeof buf, "%s WM_SETFOCUS %s", who.c_str(), c ? "TRUE" : "FALSE");
      break;
    case WM_COMMAND:
      std::snprintf(buf, sizeof buf, "%s WM_COMMAND %u src=%u", who.c_str(), a, c);
      break;
    case WM_SYSCOMMAND:
      std::snprintf(buf, sizeof buf, "%s WM_SYSCOMMAND 0x%04X src=%u", who.c_str(), a, c);
      break;
    case WM_PAINT: std::snprintf(buf, sizeof buf, "%s WM_PAINT", who.c_str()); break;
    case WM_TIMER: std::snprintf(buf, sizeof buf, "%s WM_TIMER %u", who.c_str(), a); break;
    case WM_CLOSE: std::snprintf(buf, sizeof buf, "%s WM_CLOSE", who.c_str()); break;
    case WM_VSCROLL:
      std::snprintf(buf, sizeof buf, "%s WM_VSCROLL id=0x%04X pos=%u cmd=%u", who.c_str(), a, c, d);
      break;
    case WM_INITMENU:
      std::snprintf(buf, sizeof buf, "%s WM_INITMENU %u", who.c_str(), a);
      break;
    case WM_ERASEBACKGROUND:
      std::snprintf(buf, sizeof buf, "%s WM_ERASEBACKGROUND", who.c_str());
      break;
    case WM_CHAR:
      std::snprintf(buf, sizeof buf, "%s WM_CHAR fs=0x%04X rep=%u ch=0x%02X vk=0x%02X",
                    who.c_str(), a, b & 0xFF, c, d);
      break;
    case WM_QUERYTRACKINFO:
      std::snprintf(buf, sizeof buf, "%s WM_QUERYTRACKINFO fs=0x%04X", who.c_str(), a);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s msg=0x%04X", who.c_str(), msg);
      break;
  }
  return buf;
}

// A window procedure that traces every message, lets the window's hook answer, and
// otherwise hands the message on (to the subclassed procedure, or WinDefWindowProc).
inline MRESULT EXPENTRY RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  TraceState& t = Trace();
  if (t.recording) t.lines.push_back(Describe(hwnd, msg, mp1, mp2));
  auto hook = t.hooks.find(hwnd);
  if (hook != t.hooks.end() && hook->second) {
    bool handled = false;
    MRESULT r = hook->second(hwnd, msg, mp1, mp2, &handled);
    if (handled) return r;
  }
  auto next = t.next.find(hwnd);
  if (next != t.next.end()) return next->second(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The trace lines that contain any of the given words.
inline std::vector<std::string> Lines(std::initializer_list<const char*> words) {
  std::vector<std::string> out;
  for (const std::string& line : Trace().lines) {
    for (const char* w : words) {
      if (line.find(w) != std::string::npos) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

// A platform on a virtual clock with a headless desktop and the window manager started.
class WmTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(80, 25); }

  void TearDown() override {
    if (hab_) WinTerminate(hab_);
    os2::PlatformStop();
    Trace() = TraceState{};
  }

  // (Re)starts everything on a desktop of cols x rows cells.
  void Start(int cols, int rows) { StartOn(screens::HeadlessScreen(&clock_, cols, rows)); }

  // (Re)starts everything on a desktop of any size in pixels.
  void StartPixels(int width_px, int height_px) {
    StartOn(screens::HeadlessScreen::InPixels(&clock_, width_px, height_px));
  }

  void StartOn(screens::HeadlessScreen screen) {
    if (hab_) WinTerminate(hab_);
    os2::PlatformStop();
    screen_ = std::make_unique<screens::HeadlessScreen>(std::move(screen));
    os2::PlatformStart(&clock_, screen_.get());
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hab_, 0u);
    ASSERT_NE(hmq_, 0u);
    ASSERT_TRUE(WinRegisterClass(hab_, "Recorder", RecordingProc, 0, 0));
    ASSERT_TRUE(WinRegisterClass(hab_, "SyncRecorder", RecordingProc,
                                 CS_SYNCPAINT | CS_SIZEREDRAW, 0));
  }

  // A top-level or child window of class "Recorder" (or another), named for the trace.
  HWND Make(const char* name, HWND parent = HWND_DESKTOP, ULONG style = WS_VISIBLE,
            const char* cls = "Recorder", SHORT x = 0, SHORT y = 0, SHORT cx = 80,
            SHORT cy = 40, USHORT id = 0, HWND owner = 0) {
    HWND hwnd = WinCreateWindow(parent, cls, name, style, x, y, cx, cy, owner, HWND_TOP, id,
                                nullptr, nullptr);
    Trace().names[hwnd] = name;
    return hwnd;
  }

  // Dispatches messages until WinGetMsg answers FALSE; fails after max messages.
  void Run(int max = 5000) {
    QMSG q;
    int n = 0;
    while (WinGetMsg(hab_, &q, 0, 0, 0)) {
      WinDispatchMsg(hab_, &q);
      ASSERT_LT(++n, max) << "the message loop did not end";
    }
  }

  // Takes the next message without dispatching it.
  QMSG Next() {
    QMSG q = {};
    WinGetMsg(hab_, &q, 0, 0, 0);
    return q;
  }

  os2::VirtualClock clock_;
  std::unique_ptr<screens::HeadlessScreen> screen_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

}  // namespace wmtest

#endif  // QUANDREL_TESTS_OS2_PMWIN_WM_HARNESS_H

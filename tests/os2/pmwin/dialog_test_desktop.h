// A desktop for the tests of dialogs, controls and message boxes: a small fake screen
// (scripted keys, the last presented grid as text) on the virtual clock, and a fixture
// that starts the window manager on it. With the script used up, the screen asks the
// program to close, so a test whose dialog never ends still ends.
#ifndef QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H
#define QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H

#include <gtest/gtest.h>
#include <os2.h>

#include <algorithm>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "os2/boot/platform.h"
#include "os2/doscalls/clock.h"
#include "screens/cp437.h"
#include "screens/screen.h"

namespace dialog_test {

class FakeScreen final : public screens::Screen {
 public:
  FakeScreen(os2::VirtualClock* clock, int cols, int rows) : clock_(clock) {
    size_ = {cols, rows, cols * 8, rows * 8};
  }

  screens::DesktopSize Size() const override { return size_; }
  void Present(const screens::CellGrid& grid) override {
    last_ = grid;
    ++presents_;
  }
  bool WaitEvent(int timeout_ms, screens::Event* event) override {
    if (!script_.empty()) {
      *event = script_.front();
      script_.pop_front();
      return true;
    }
    idle_ = last_;
    if (timeout_ms < 0) {
      event->kind = screens::Event::Kind::Close;
      return true;
    }
    clock_->SleepMs(static_cast<uint64_t>(timeout_ms));
    return false;
  }

  // Adds a key with a virtual-key code (KC_VIRTUALKEY and further flags).
  void Key(USHORT vk, USHORT flags = 0) {
    screens::Event e;
    e.key.flags = static_cast<uint16_t>(KC_VIRTUALKEY | flags);
    e.key.vk = vk;
    if (vk == VK_SPACE) {
      e.key.flags |= KC_CHAR;
      e.key.ch = ' ';
    }
    script_.push_back(e);
  }
  // Adds the keys that type a text.
  void Type(const std::string& text) {
    for (char c : text) {
      screens::Event e;
      e.key.flags = KC_CHAR;
      e.key.ch = static_cast<uint8_t>(c);
      script_.push_back(e);
    }
  }

  bool ScriptDone() const { return script_.empty(); }
  int presents() const { return presents_; }
  const screens::CellGrid& last() const { return last_; }
  // The desktop as it was when the script had run out and the program waited.
  const screens::CellGrid& idle() const { return idle_; }

  // A desktop as text: code page 437 glyphs, picture cells as braille.
  static std::string Text(const screens::CellGrid& grid) {
    std::string out;
    for (int r = 0; r < grid.rows; ++r) {
      for (int c = 0; c < grid.cols; ++c) {
        const screens::Cell& cell = grid.at(c, r);
        out += cell.pict ? screens::Utf8(0x2800 + (cell.pict & 0xFF))
                         : screens::Cp437ToUtf8(cell.ch);
      }
      out += "\n";
    }
    return out;
  }

 private:
  os2::VirtualClock* clock_;
  screens::DesktopSize size_;
  std::deque<screens::Event> script_;
  screens::CellGrid last_;
  screens::CellGrid idle_;
  int presents_ = 0;
};

// The window manager running on a fake screen of cols x rows cells.
class DesktopTest : public ::testing::Test {
 protected:
  explicit DesktopTest(int cols = 100, int rows = 32) : screen_(&clock_, cols, rows) {}

  void SetUp() override {
    os2::PlatformStart(&clock_, &screen_);
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hab_, 0u);
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    os2::PlatformStop();
  }

  os2::VirtualClock clock_;
  FakeScreen screen_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

// The lines of a text without their trailing blanks.
inline std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Compares a desktop with its golden text (a raw string that starts with a line feed),
// line by line without trailing blanks, and shows the lines that differ.
inline ::testing::AssertionResult SameDesktop(const std::string& actual,
                                              const std::string& golden) {
  std::vector<std::string> a = TrimmedLines(actual);
  std::vector<std::string> g = TrimmedLines(golden.substr(golden.starts_with("\n") ? 1 : 0));
  if (a == g) return ::testing::AssertionSuccess();
  std::string diff;
  for (size_t row = 0; row < std::max(a.size(), g.size()); ++row) {
    std::string la = row < a.size() ? a[row] : "", lg = row < g.size() ? g[row] : "";
    if (la != lg) diff += "row " + std::to_string(row) + "\n  - " + lg + "\n  + " + la + "\n";
  }
  return ::testing::AssertionFailure() << "desktop differs:\n" << diff << "whole desktop:\n"
                                       << actual;
}

}  // namespace dialog_test

#endif  // QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H

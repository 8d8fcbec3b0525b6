// The headless screen: scripted input on a virtual clock, the desktop kept as text.
#include "screens/headless/headless_screen.h"

#include <os2.h>

#include <cstdio>

#include "screens/cp437.h"

namespace screens {

// A desktop of whole cells.
HeadlessScreen::HeadlessScreen(os2::VirtualClock* clock, int cols, int rows)
    : clock_(clock), size_{cols, rows, cols * 8, rows * 8} {}

// A desktop of any pixel size, with the whole cells that fit.
HeadlessScreen HeadlessScreen::InPixels(os2::VirtualClock* clock, int width_px, int height_px) {
  HeadlessScreen screen(clock, width_px / 8, height_px / 8);
  screen.size_.width_px = width_px;
  screen.size_.height_px = height_px;
  return screen;
}

// Inserts an event behind every event of the same or an earlier time.
void HeadlessScreen::Add(uint64_t at_ms, const Event& event, const DesktopSize& size) {
  auto it = script_.begin();
  while (it != script_.end() && it->at_ms <= at_ms) ++it;
  script_.insert(it, {at_ms, event, size});
}

// Scripts a keystroke.
void HeadlessScreen::Key(uint64_t at_ms, const KeyInput& key) {
  Event e;
  e.kind = Event::Kind::Key;
  e.key = key;
  Add(at_ms, e, {});
}

// Scripts a mouse event.
void HeadlessScreen::Mouse(uint64_t at_ms, const MouseInput& mouse) {
  Event e;
  e.kind = Event::Kind::Mouse;
  e.mouse = mouse;
  Add(at_ms, e, {});
}

// Scripts a change of the desktop's size.
void HeadlessScreen::Resize(uint64_t at_ms, int cols, int rows) {
  Event e;
  e.kind = Event::Kind::Resize;
  Add(at_ms, e, {cols, rows, cols * 8, rows * 8});
}

// Scripts the user's request to end the program.
void HeadlessScreen::Close(uint64_t at_ms) {
  Event e;
  e.kind = Event::Kind::Close;
  Add(at_ms, e, {});
}

// Keeps the presented desktop.
void HeadlessScreen::Present(const CellGrid& grid) {
  last_ = grid;
  ++presents_;
}

// Hands out the next scripted event on the virtual clock.
bool HeadlessScreen::WaitEvent(int timeout_ms, Event* event) {
  uint64_t now = clock_->NowMs();
  if (script_.empty()) {
    if (timeout_ms < 0) {
      event->kind = Event::Kind::Close;
      return true;
    }
    clock_->AdvanceTo(now + static_cast<uint64_t>(timeout_ms));
    return false;
  }
  const Scripted& next = script_.front();
  if (timeout_ms >= 0 && next.at_ms > now + static_cast<uint64_t>(timeout_ms)) {
    clock_->AdvanceTo(now + static_cast<uint64_t>(timeout_ms));
    return false;
  }
  clock_->AdvanceTo(next.at_ms);
  *event = next.event;
  if (event->kind == Event::Kind::Resize) size_ = next.size;
  script_.pop_front();
  return true;
}

// Turns a grid into UTF-8 lines.
std::string GridText(const CellGrid& grid) {
  std::string text;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const Cell& cell = grid.at(c, r);
      text += cell.pict ? Utf8(0x2800 + (cell.pict & 0xFF)) : Cp437ToUtf8(cell.ch);
    }
    text += '\n';
  }
  return text;
}

// The last desktop as text.
std::string HeadlessScreen::Text() const { return GridText(last_); }

// The last desktop's attributes as hex.
std::string HeadlessScreen::Attrs() const {
  std::string text;
  char hex[3];
  for (int r = 0; r < last_.rows; ++r) {
    for (int c = 0; c < last_.cols; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", last_.at(c, r).attr);
      text += hex;
    }
    text += '\n';
  }
  return text;
}

// A character key.
KeyInput CharKey(char ch, uint16_t flags) {
  KeyInput key;
  key.flags = static_cast<uint16_t>(KC_CHAR | flags);
  key.ch = static_cast<uint8_t>(ch);
  return key;
}

// A virtual key.
KeyInput VirtualKey(uint16_t vk, uint16_t flags) {
  KeyInput key;
  key.flags = static_cast<uint16_t>(KC_VIRTUALKEY | flags);
  key.vk = vk;
  return key;
}

// A mouse event.
MouseInput MouseAt(MouseInput::Action action, int x, int y, int button) {
  MouseInput m;
  m.action = action;
  m.x = x;
  m.y = y;
  m.button = button;
  return m;
}

}  // namespace screens

// The headless screen: a desktop of a chosen size that nobody sees, for tests. Input is a
// script of keys, mouse events, size changes and a close request at virtual times; the
// last presented desktop can be read back as text and as attributes.
#ifndef QUANDREL_SCREENS_HEADLESS_HEADLESS_SCREEN_H
#define QUANDREL_SCREENS_HEADLESS_HEADLESS_SCREEN_H

#include <cstdint>
#include <deque>
#include <string>

#include "os2/doscalls/clock.h"
#include "screens/screen.h"

namespace screens {

class HeadlessScreen final : public Screen {
 public:
  // A desktop of cols x rows cells of 8 x 8 pixels on the given clock (not owned).
  HeadlessScreen(os2::VirtualClock* clock, int cols, int rows);

  // A desktop of any size in pixels; its cells are the whole cells that fit.
  static HeadlessScreen InPixels(os2::VirtualClock* clock, int width_px, int height_px);

  // Script: each event happens at its virtual time, events of one time in the order
  // they were added.
  void Key(uint64_t at_ms, const KeyInput& key);
  void Mouse(uint64_t at_ms, const MouseInput& mouse);
  void Resize(uint64_t at_ms, int cols, int rows);
  void Close(uint64_t at_ms);

  DesktopSize Size() const override { return size_; }
  void Present(const CellGrid& grid) override;
  // Returns the next scripted event once the clock has reached its time, advancing the
  // clock to it when it lies within the timeout; otherwise advances the clock by the
  // timeout and returns false. With no limit and nothing left in the script it returns
  // a Close event, so that every run ends.
  bool WaitEvent(int timeout_ms, Event* event) override;

  // True when every scripted event has been handed out.
  bool ScriptDone() const { return script_.empty(); }
  // How many times the desktop was presented.
  int present_count() const { return presents_; }
  // The desktop as last presented.
  const CellGrid& last() const { return last_; }
  // The last desktop as UTF-8 text: one line per row, code page 437 glyphs, picture
  // cells as braille, each line ending in a line feed.
  std::string Text() const;
  // The last desktop's attributes: one line per row, two hex digits per cell.
  std::string Attrs() const;

 private:
  struct Scripted {
    uint64_t at_ms;
    Event event;
    DesktopSize size;  // for Resize
  };
  void Add(uint64_t at_ms, const Event& event, const DesktopSize& size);

  os2::VirtualClock* clock_;
  DesktopSize size_;
  std::deque<Scripted> script_;
  CellGrid last_;
  int presents_ = 0;
};

// A key that produces a character (with KC_CHAR), plus any further KC_* flags.
KeyInput CharKey(char ch, uint16_t flags = 0);

// A key known by its virtual-key code (with KC_VIRTUALKEY), plus any further KC_* flags.
KeyInput VirtualKey(uint16_t vk, uint16_t flags = 0);

// A mouse event at a desktop pixel (origin top-left).
MouseInput MouseAt(MouseInput::Action action, int x, int y, int button = 1);

// The text of a grid as HeadlessScreen::Text gives it.
std::string GridText(const CellGrid& grid);

}  // namespace screens

#endif  // QUANDREL_SCREENS_HEADLESS_HEADLESS_SCREEN_H

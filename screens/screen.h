// The Screen contract: what the window manager needs from a display. A screen shows the
// desktop as a grid of character cells, reports its size and hands over input.
//
// A cell is a code page 437 character byte and a text attribute byte, exactly as in a
// text-mode video buffer: foreground colour in bits 0-3, background colour in bits 4-7,
// where bit 7 is a bright background (never blinking). A cell may instead carry a small
// picture (the pixels of an icon): see Cell::pict.
//
// All calls come from the one thread of the message queue.
#ifndef QUANDREL_SCREENS_SCREEN_H
#define QUANDREL_SCREENS_SCREEN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace screens {

// One character cell of the desktop.
struct Cell {
  uint8_t ch = 0x20;    // code page 437 glyph index
  uint8_t attr = 0x07;  // text attribute
  // 0: show ch. Otherwise 0x100 | bits: a 2 x 4 dot picture drawn in the cell's
  // foreground colour on its background, bit n as in Unicode braille (dots 1-8:
  // bits 0-2 the left column top to bottom, bits 3-5 the right column, bit 6 left
  // bottom, bit 7 right bottom).
  uint16_t pict = 0;

  bool operator==(const Cell&) const = default;
};

// The whole desktop, row 0 at the top, row-major.
struct CellGrid {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;

  // The cell at column col of row row (both from 0, top-left).
  Cell& at(int col, int row) { return cells[static_cast<size_t>(row) * cols + col]; }
  const Cell& at(int col, int row) const {
    return cells[static_cast<size_t>(row) * cols + col];
  }
};

// A keystroke in the platform's own terms: the fields of a keyboard message.
struct KeyInput {
  uint16_t flags = 0;   // KC_* flags
  uint8_t repeat = 1;   // repeat count
  uint8_t scan = 0;     // hardware scan code, 0 when unknown
  uint16_t ch = 0;      // character code (with KC_CHAR), code page 437
  uint16_t vk = 0;      // virtual key (with KC_VIRTUALKEY)
  // A terminal sends some Ctrl+letter keys as the bytes of other keys (Ctrl+I as Tab,
  // Ctrl+H as Backspace). For such a key this is the lower-case letter it may also be,
  // so that an accelerator for Ctrl+letter still matches; 0 otherwise.
  uint16_t ctrl_letter = 0;
};

// A mouse event in desktop pixels, origin at the top-left corner of the desktop.
struct MouseInput {
  enum class Action { Move, Press, Release, WheelUp, WheelDown };
  Action action = Action::Move;
  int button = 1;  // 1 left, 2 right, 3 middle
  int x = 0;
  int y = 0;
};

// One input event from a screen.
struct Event {
  enum class Kind {
    Key,     // key holds it
    Mouse,   // mouse holds it
    Resize,  // the desktop changed size: ask Size() again
    Close,   // the user asked the program to end (a signal, the host window's close box)
  };
  Kind kind = Kind::Key;
  KeyInput key;
  MouseInput mouse;
};

// The desktop's size: cells, and pixels (normally 8 per cell).
struct DesktopSize {
  int cols = 0;
  int rows = 0;
  int width_px = 0;
  int height_px = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // The current size of the desktop.
  virtual DesktopSize Size() const = 0;

  // Shows the grid, whose size is the last Size(). Writes only what changed.
  virtual void Present(const CellGrid& grid) = 0;

  // Waits up to timeout_ms (negative: no limit) for one event. True and *event filled in
  // when one arrived; false when the time ran out.
  virtual bool WaitEvent(int timeout_ms, Event* event) = 0;

  // True while the screen owns the terminal, so that lines for standard error must be
  // kept until it has given it back.
  virtual bool OwnsTerminal() const { return false; }

  // Names the program in the host's own terms (a host window's title): the title of the
  // program's first task-list frame, each time it changes. A screen without a title of its
  // own leaves it alone.
  virtual void SetTitle(const std::string& title) { (void)title; }
};

}  // namespace screens

#endif  // QUANDREL_SCREENS_SCREEN_H

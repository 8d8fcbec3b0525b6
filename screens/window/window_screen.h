// The window screen: the whole cell desktop in one host window on the user's desktop
// (X11 or Wayland, through SDL2), cells of 8 x 8 pixels shown at an integer scale, keyboard
// and mouse turned into the platform's input.
//
// The host window is titled "Quandrel", then as the program names itself (SetTitle).
// Resizing it changes the desktop's size in cells (the window's size over 8 x scale, at
// least one cell and at most 256 each way: a window made larger is given its largest size
// back) and reports Resize; its close button reports Close. On X11 a lost display ends the process at once with one line and exit
// status 1 (display_loss.h). Present draws only the cells that changed and presents nothing when
// none did, so an idle desktop costs no drawing. Mouse positions are desktop pixels, kept
// inside the desktop. Keys are translated as key_translator.h says. The font is read at run
// time from Debian's console-data (psf_font.h), and SDL is loaded when the first window
// screen is opened (sdl_library.h).
#ifndef QUANDREL_SCREENS_WINDOW_WINDOW_SCREEN_H
#define QUANDREL_SCREENS_WINDOW_WINDOW_SCREEN_H

#include <cstdint>
#include <memory>
#include <string>

#include "os2/boot/setting.h"
#include "screens/screen.h"
#include "screens/window/psf_font.h"

namespace screens {

// How the host window starts.
struct WindowOptions {
  int cols = 100;  // first size of the desktop in cells, made smaller to fit the display
  int rows = 32;
  int scale = 2;   // host pixels per desktop pixel, 1 to 8
  std::string font_dir = kConsoleFontDir;
};

// A window screen also names its host window, so that tests can send it input and read
// what it shows through SDL.
class WindowScreen : public Screen {
 public:
  // SDL's id of the host window.
  virtual uint32_t HostWindowId() const = 0;
};

// Opens the host window; nullptr with one plain line in *why when the font is missing or
// broken, a library cannot be loaded or no window can be opened.
std::unique_ptr<WindowScreen> OpenWindowScreen(const WindowOptions& options, std::string* why);

// The window's scale: the variable QUANDREL_WINDOW_SCALE and the option --scale, a whole
// number from 1 to 8 (unset or empty: 2).
extern const os2::Setting kScaleSetting;

// Opens the host window with the default options, at the scale of kScaleSetting's
// variable when that is set; nullptr with one plain line in *why otherwise.
std::unique_ptr<Screen> MakeWindowScreen(std::string* why);

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_WINDOW_SCREEN_H

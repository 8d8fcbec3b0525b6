// The terminal screen: the desktop drawn in a real terminal with ncursesw, keyboard and
// mouse turned into the platform's input.
#ifndef QUANDREL_SCREENS_TERMINAL_TERMINAL_SCREEN_H
#define QUANDREL_SCREENS_TERMINAL_TERMINAL_SCREEN_H

#include <memory>
#include <string>

#include "screens/screen.h"

namespace screens {

// Takes the terminal; nullptr with the reason in *why when standard input or output is
// not a terminal or curses cannot start.
std::unique_ptr<Screen> MakeTerminalScreen(std::string* why);

}  // namespace screens

#endif  // QUANDREL_SCREENS_TERMINAL_TERMINAL_SCREEN_H

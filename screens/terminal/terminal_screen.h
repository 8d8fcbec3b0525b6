// The terminal screen: the desktop drawn in a real terminal with ncursesw, keyboard and
// mouse turned into the platform's input.
//
// The terminal is given back (its modes as found at start, the normal screen, the cursor)
// on every way out: the end of the screen, a close signal (which ends the program in
// order), and a crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGQUIT); and
// while SIGTSTP has the process stopped, after which the screen is drawn anew.
//
// Crash signals take part in the chain of fault handlers of the process
// (os2/boot/signal_chain.h). The terminal's handler takes nothing: a fault (si_code above
// 0) goes first to the handler before it, and only when that one declines, or for a
// signal sent by kill, raise or abort, is the terminal given back and the signal
// declined. The handlers stay installed for the rest of the process once a terminal
// screen has started, and only hand signals on while no terminal screen runs; so it does
// not matter which handler of the chain was installed first. A handler before ours that
// ends the process itself (a sanitizer's) does so before the terminal is given back.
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

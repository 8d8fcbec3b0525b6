// The terminal screen: the desktop drawn in a real terminal with ncursesw, keyboard and
// mouse turned into the platform's input.
//
// The terminal is given back (its modes as found at start, the normal screen, the cursor)
// on every way out: the end of the screen, a close signal (which ends the program in
// order), and a crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGQUIT); and
// while SIGTSTP has the process stopped, after which the screen is drawn anew.
//
// Crash signals and other handlers of the process: a chain. Each handler in it keeps the
// action that was installed before it and, for a signal it does not take itself, calls
// that handler directly (when it is a function). A handler that takes a signal (repairs
// the memory at a fault's address) returns and leaves the signal's action as it is. A
// handler that declines sets the action to SIG_DFL and raises the signal again, then
// returns: the signal is blocked while it is handled (no SA_NODEFER), so it ends the
// process only once the handler the system ran has returned, after everyone in the chain
// has had a say. A handler that called the one before it thus knows from the action
// being SIG_DFL that it declined. The terminal's handler takes nothing: a fault (si_code
// above 0) goes first to the handler before it, and only when that one declines, or for a
// signal sent by kill, raise or abort, is the terminal given back and the signal declined.
// The handlers stay installed for the rest of the process once a terminal screen has
// started, and only hand signals on while no terminal screen runs; so it does not matter
// which handler of the chain was installed first. A handler before ours that ends the
// process itself (a sanitizer's) does so before the terminal is given back.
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

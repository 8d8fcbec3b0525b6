// Input from the screen on its way to messages. Events are taken from the screen as soon
// as it has them and kept in the session (WmState::input) until the queue has room for
// them, then routed one at a time, each in the state the messages before it left: a key
// to a tracked frame, to menu mode, to the accelerators, to the menu keys or as WM_CHAR
// to the focus window; the mouse to a tracked frame, the capture window or the window
// under it. Two events do not wait their turn: a close request becomes WM_CLOSE to the
// main frame ahead of every queued message and kept event; and after the thread slept
// (DosSleep), the same navigation key kept again and again at the head of the input
// becomes one key with their count, when keys go to the client window of the active
// frame (no menu is open, no frame tracked, no dialog has the focus), as the keyboard's
// typematic repeats that pile up meanwhile do. Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_INPUT_H
#define QUANDREL_OS2_PMWIN_PRIVATE_INPUT_H

#include <deque>

#include "screens/screen.h"

namespace os2 {

// Takes every event the screen has ready, without waiting, into the session's input;
// the first time after the thread slept, folds the run of navigation keys at its head.
void TakeScreenInput();

// Keeps one event of the screen for routing; a close request is answered at once.
void KeepInput(const screens::Event& event);

// Routes the oldest kept event; false when none is kept.
bool RouteNextInput();

// Turns every kept keystroke, oldest first, into its message as a long operation's peek
// at the input needs it: an accelerator's command or WM_CHAR to the focus window, posted.
// No tracked frame, menu mode or menu key sees these keys (nothing is dispatched while
// such an operation runs). Mouse, size and close events stay kept, in their order.
void RouteKeptKeys();

// The run at the head of events of one navigation key pressed again and again (PgUp,
// PgDn, End, Home or an arrow, with the same Shift, Ctrl and Alt) made one key-down with
// the sum of their repeat counts (at most 255). Releases of that key within the run go,
// except a last one, which stays behind the folded key. Anything else stays as it is.
void FoldHeadRun(std::deque<screens::Event>* events);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_INPUT_H

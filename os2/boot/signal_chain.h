// A chain of handlers for the signals that a fault raises (SIGBUS, SIGSEGV and the other
// crash signals), which the hosts share: the driver's guard takes the faults in its own
// memory (kestrin/region_guard.h), and the terminal screen gives the terminal back before
// a crash ends the process (screens/terminal/terminal_screen.h).
//
// Each handler in the chain joins it by installing itself over the action that was there
// and keeping that action. A handler takes a signal (repairs the memory at a fault's
// address, say) by returning with the signal's action left as it is. For a signal it does
// not take, it calls the action before it directly (HandOn), when that is a function, and
// learns from the action being SIG_DFL afterwards that the one before declined too. A
// handler declines (Decline) by setting the action to SIG_DFL and raising the signal again
// before it returns: the signal is blocked while it is handled (no SA_NODEFER), so the
// process ends of it only once the handler the system ran has returned, after every
// handler of the chain has had its say. So it does not matter which handler was installed
// first: a signal that one of them takes is taken, and any other ends the process. A
// handler before ours that ends the process itself (a sanitizer's) does so at once.
#ifndef QUANDREL_OS2_BOOT_SIGNAL_CHAIN_H
#define QUANDREL_OS2_BOOT_SIGNAL_CHAIN_H

#include <signal.h>

namespace os2 {

// The handler of a signal in the chain, as sigaction's SA_SIGINFO calls it.
using ChainHandler = void (*)(int sig, siginfo_t* info, void* context);

// Installs handler for sig, with the signal blocked while it runs, and keeps the action
// it replaces in *before.
void JoinChain(int sig, ChainHandler handler, struct sigaction* before);

// Hands sig to the action before ours: true when that handler took it (it left the
// signal's action other than SIG_DFL); false when it declined, or when the action before
// is the default or ignores the signal. Safe in a signal handler.
bool HandOn(const struct sigaction& before, int sig, siginfo_t* info, void* context);

// Declines sig: the process ends of it once the handler the system ran has returned.
// Safe in a signal handler.
void Decline(int sig);

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_SIGNAL_CHAIN_H

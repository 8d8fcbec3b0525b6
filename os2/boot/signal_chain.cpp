// The steps that every handler of the chain of fault handlers takes.
#include "os2/boot/signal_chain.h"

#include <cstring>

namespace os2 {

void JoinChain(int sig, ChainHandler handler, struct sigaction* before) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;  // no SA_NODEFER: the signal stays blocked while it is handled
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, before);
}

bool HandOn(const struct sigaction& before, int sig, siginfo_t* info, void* context) {
  if (!(before.sa_flags & SA_SIGINFO)) {
    if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) return false;
    before.sa_handler(sig);
  } else {
    before.sa_sigaction(sig, info, context);
  }
  struct sigaction now;
  sigaction(sig, nullptr, &now);
  return now.sa_handler != SIG_DFL;
}

void Decline(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);  // held until the handler returns, as the signal is blocked meanwhile
}

}  // namespace os2

// The chain of fault handlers: joining it keeps the action before, handing a signal on
// tells whether the handler before took it, and declining ends the process only once the
// handler has returned. SIGUSR1 stands in for a fault signal; no signal is delivered but
// in the death test.
#include "os2/boot/signal_chain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The signal the handlers below last saw, 0 for none.
int g_seen = 0;

// Handlers before ours: taking a signal leaves the action as it is; declining sets it to
// SIG_DFL, as os2::Decline does (without raising the signal again).
void PlainTakes(int sig) { g_seen = sig; }
void PlainDeclines(int sig) {
  g_seen = sig;
  signal(sig, SIG_DFL);
}
void InfoTakes(int sig, siginfo_t*, void*) { g_seen = sig; }
void InfoDeclines(int sig, siginfo_t*, void*) {
  g_seen = sig;
  signal(sig, SIG_DFL);
}
void Ours(int, siginfo_t*, void*) {}

// The action of a plain handler, or of one that takes siginfo.
struct sigaction Plain(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}
struct sigaction WithInfo(os2::ChainHandler handler) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return action;
}

TEST(SignalChain, HandingOnTellsWhetherTheHandlerBeforeTookTheSignal) {
  struct Row {
    const char* name;
    struct sigaction before;
    bool taken;
    bool called;
  } rows[] = {
      {"the default", Plain(SIG_DFL), false, false},
      {"ignored", Plain(SIG_IGN), false, false},
      {"a plain handler that takes it", Plain(PlainTakes), true, true},
      {"a plain handler that declines", Plain(PlainDeclines), false, true},
      {"a handler with siginfo that takes it", WithInfo(InfoTakes), true, true},
      {"a handler with siginfo that declines", WithInfo(InfoDeclines), false, true},
  };
  struct sigaction saved;
  sigaction(SIGUSR1, nullptr, &saved);
  for (const Row& row : rows) {
    sigaction(SIGUSR1, &row.before, nullptr);
    struct sigaction before;
    os2::JoinChain(SIGUSR1, Ours, &before);
    EXPECT_EQ(before.sa_handler, row.before.sa_handler) << row.name << ": the action kept";
    struct sigaction now;
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, Ours) << row.name;
    EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_NODEFER), SA_SIGINFO) << row.name;
    g_seen = 0;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(os2::HandOn(before, SIGUSR1, &info, nullptr), row.taken) << row.name;
    EXPECT_EQ(g_seen, row.called ? SIGUSR1 : 0) << row.name;
  }
  sigaction(SIGUSR1, &saved, nullptr);
}

// A handler that declines, then says that it returned.
void DeclinesAndReturns(int sig, siginfo_t*, void*) {
  os2::Decline(sig);
  const char kReturned[] = "returned\n";
  ssize_t written = write(STDERR_FILENO, kReturned, sizeof kReturned - 1);
  (void)written;
}

TEST(SignalChain, ADeclinedSignalEndsTheProcessOnceTheHandlerHasReturned) {
  EXPECT_EXIT(
      {
        struct sigaction before;
        os2::JoinChain(SIGUSR1, DeclinesAndReturns, &before);
        raise(SIGUSR1);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGUSR1), "returned");
}

}  // namespace

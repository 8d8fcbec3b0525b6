// A screen for whole-program tests: the headless screen with its script of input, plus
// probes that look at the program at given virtual times (on the program's own thread,
// while it waits for input), a history of every desktop presented and of every title the
// platform gave the screen.
#ifndef QUANDREL_TESTS_PROGRAM_PROBE_SCREEN_H
#define QUANDREL_TESTS_PROGRAM_PROBE_SCREEN_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os2/doscalls/clock.h"
#include "screens/headless/headless_screen.h"

namespace testing_program {

class ProbeScreen : public screens::Screen {
 public:
  ProbeScreen(os2::VirtualClock* clock, screens::HeadlessScreen* headless)
      : clock_(clock), headless_(headless) {}

  screens::DesktopSize Size() const override { return headless_->Size(); }
  void Present(const screens::CellGrid& grid) override {
    history_.push_back({clock_->NowMs(), screens::GridText(grid)});
    headless_->Present(grid);
  }
  // Hands out the headless screen's events; a probe that falls due first runs first.
  bool WaitEvent(int timeout_ms, screens::Event* event) override {
    uint64_t limit = timeout_ms < 0 ? UINT64_MAX : clock_->NowMs() + timeout_ms;
    while (!probes_.empty() && probes_.begin()->first <= limit) {
      uint64_t due = probes_.begin()->first;
      uint64_t now = clock_->NowMs();
      if (headless_->WaitEvent(due > now ? static_cast<int>(due - now) : 0, event)) return true;
      std::function<void()> probe = std::move(probes_.begin()->second);
      probes_.erase(probes_.begin());
      probe();
    }
    if (timeout_ms < 0) return headless_->WaitEvent(-1, event);
    uint64_t now = clock_->NowMs();
    return headless_->WaitEvent(limit > now ? static_cast<int>(limit - now) : 0, event);
  }

  void SetTitle(const std::string& title) override { titles_.push_back(title); }

  // Runs probe at t_ms, once the program waits for input at or after that time.
  void Probe(uint64_t t_ms, std::function<void()> probe) { probes_.emplace(t_ms, std::move(probe)); }

  // True when every probe has run.
  bool ProbesDone() const { return probes_.empty(); }

  // Every desktop presented, as text, with the virtual time of its presenting.
  struct Shown {
    uint64_t t_ms;
    std::string text;
  };
  const std::vector<Shown>& History() const { return history_; }
  // Every title the platform gave the screen, in order.
  const std::vector<std::string>& Titles() const { return titles_; }

 private:
  os2::VirtualClock* clock_;
  screens::HeadlessScreen* headless_;
  std::multimap<uint64_t, std::function<void()>> probes_;
  std::vector<Shown> history_;
  std::vector<std::string> titles_;
};

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_PROBE_SCREEN_H

// The platform clock: milliseconds since the platform started. Real in normal runs;
// virtual in tests, where sleeping advances time at once and nothing waits.
#ifndef QUANDREL_OS2_DOSCALLS_CLOCK_H
#define QUANDREL_OS2_DOSCALLS_CLOCK_H

#include <chrono>
#include <cstdint>

namespace os2 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the clock was made.
  virtual uint64_t NowMs() const = 0;
  // Lets ms milliseconds pass.
  virtual void SleepMs(uint64_t ms) = 0;
};

// Wall-clock time from the monotonic clock.
class RealClock final : public Clock {
 public:
  // A clock that starts at 0 now.
  RealClock();
  uint64_t NowMs() const override;
  void SleepMs(uint64_t ms) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Time that moves only when told to.
class VirtualClock final : public Clock {
 public:
  uint64_t NowMs() const override { return now_ms_; }
  void SleepMs(uint64_t ms) override { now_ms_ += ms; }
  // Moves time forward to t_ms; never backwards.
  void AdvanceTo(uint64_t t_ms) {
    if (t_ms > now_ms_) now_ms_ = t_ms;
  }

 private:
  uint64_t now_ms_ = 0;
};

}  // namespace os2

#endif  // QUANDREL_OS2_DOSCALLS_CLOCK_H

// The real clock: the host's monotonic time and sleeping.
#include "os2/doscalls/clock.h"

#include <thread>

namespace os2 {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

// Milliseconds of the monotonic clock since this clock was made.
uint64_t RealClock::NowMs() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

// Blocks the thread for ms milliseconds.
void RealClock::SleepMs(uint64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace os2

// A memory device that takes its time: a wrapper around another device that lets the
// virtual clock run on by a set time with every mapping it makes, as a slow source does
// while a search reads it chunk by chunk, so that long searches happen on the virtual
// clock without anybody sleeping.
#ifndef QUANDREL_TESTS_PROGRAM_SLOW_DEVICE_H
#define QUANDREL_TESTS_PROGRAM_SLOW_DEVICE_H

#include <os2.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "device/memory_device.h"
#include "os2/doscalls/clock.h"
#include "os2/doscalls/devices.h"

namespace testing_program {

class SlowDevice : public os2::CharDevice {
 public:
  // Wraps inner; every DEVFN_MAP and DEVFN_MAP64 it passes on moves clock by map_ms.
  SlowDevice(std::unique_ptr<os2::CharDevice> inner, os2::VirtualClock* clock, uint64_t map_ms)
      : inner_(std::move(inner)), clock_(clock), map_ms_(map_ms) {}
  USHORT Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  void Update(uint64_t now_ms) override { inner_->Update(now_ms); }
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override {
    if (function == DEVFN_MAP || function == DEVFN_MAP64) clock_->SleepMs(map_ms_);
    return inner_->IOCtl(category, function, parms, data);
  }

 private:
  std::unique_ptr<os2::CharDevice> inner_;
  os2::VirtualClock* clock_;
  uint64_t map_ms_;
};

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_SLOW_DEVICE_H

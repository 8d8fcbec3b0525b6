// The QEMU source opened, updated and read as the driver opens, updates and reads it, for
// the tests of the source.
#ifndef QUANDREL_TESTS_QEMU_SOURCE_UPDATES_H
#define QUANDREL_TESTS_QEMU_SOURCE_UPDATES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/qemu_source.h"

namespace qemu_test {

// Opens a source over the socket at path; fails the test when it cannot.
inline std::unique_ptr<kestrin::QemuSource> OpenOver(const std::string& path) {
  std::string why;
  std::unique_ptr<kestrin::QemuSource> source = kestrin::QemuSource::Open(path, &why);
  EXPECT_TRUE(source) << why;
  return source;
}

// The live mapping of the guest's text screen as the driver gives it.
inline const std::vector<kestrin::PhysRange> kScreenMapped = {{0xB8000, 0x10000}};

// Updates the source with the mappings of mapped, the virtual clock at *now_ms and moved on
// by step_ms each time, a little real time apart, until done() holds; false after 10 s of
// real time. The number of updates it took in *updates.
template <typename Done>
bool UpdateUntil(kestrin::QemuSource& source, uint64_t* now_ms, uint64_t step_ms, Done done,
                 int* updates = nullptr,
                 const std::vector<kestrin::PhysRange>& mapped = kScreenMapped) {
  auto start = std::chrono::steady_clock::now();
  for (int count = 1; std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
       ++count) {
    source.Update(*now_ms, mapped);
    *now_ms += step_ms;
    if (updates) *updates = count;
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The count bytes at address as the source's runs hold them, 0xFF in its holes.
inline std::vector<uint8_t> SourceBytes(const kestrin::QemuSource& source, uint64_t address,
                                        uint64_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    const kestrin::HostRun run = source.RunAt(address + bytes.size());
    const uint64_t n = std::min<uint64_t>(run.length, count - bytes.size());
    if (run.bytes) {
      bytes.insert(bytes.end(), run.bytes, run.bytes + n);
    } else {
      bytes.insert(bytes.end(), n, 0xFF);
    }
  }
  return bytes;
}

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_SOURCE_UPDATES_H

// A memory device for the program's tests: 16 MB of memory that the test fills, served
// under "KESTRIN$" with the driver's requests, and a log of every request it receives.
#ifndef QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H
#define QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H

#include <os2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace testing_program {

constexpr ULONG kMemorySize = 0x1000000;
constexpr ULONG kMapLimit = 0xFFFF;
constexpr ULONG kGdtAddress = 0x00FA0000;
constexpr ULONG kIdtAddress = 0x00FB0800;

// One request as the device saw it: the address before and after, the pointer after.
struct Request {
  USHORT function;
  ULONG address_in;
  ULONG address_out;
  FARPTR pointer_in;
  FARPTR pointer_out;
  bool operator==(const Request&) const = default;
};

// The memory and the request log, shared by the test and the device.
struct RecordedMemory {
  // 64 KB beyond the 16 MB space read as 0xFF, as unpopulated memory does.
  std::vector<BYTE> bytes = std::vector<BYTE>(kMemorySize + kMapLimit + 1, 0xFF);
  std::vector<Request> log;
  int opens = 0;
  int closes = 0;
  // Called with each request once it is logged, when set.
  std::function<void(const Request&)> on_request;

  // Writes text into memory at address.
  void Put(ULONG address, const void* data, size_t length) {
    std::memcpy(bytes.data() + address, data, length);
  }
  // The functions of the logged requests, in order.
  std::vector<USHORT> Functions() const {
    std::vector<USHORT> f;
    for (const Request& r : log) f.push_back(r.function);
    return f;
  }
  // The addresses that the logged requests of one function passed in, in order.
  std::vector<ULONG> AddressesOf(USHORT function) const {
    std::vector<ULONG> a;
    for (const Request& r : log) {
      if (r.function == function) a.push_back(r.address_in);
    }
    return a;
  }
};

// The device: maps by allocating a selector over the memory, releases by freeing it.
class RecordingMemoryDevice : public os2::CharDevice {
 public:
  explicit RecordingMemoryDevice(RecordedMemory* memory) : memory_(memory) {}
  USHORT Open() override {
    ++memory_->opens;
    return NO_ERROR;
  }
  void Close() override { ++memory_->closes; }
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override {
    if (category != 0x80) return ERROR_INVALID_CATEGORY;
    ULONG* address = static_cast<ULONG*>(parms);
    FARPTR* pointer = static_cast<FARPTR*>(data);
    Request r{function, *address, 0, *pointer, 0};
    USHORT rc = NO_ERROR;
    switch (function) {
      case 0x40:
        rc = Map(*address, pointer);
        break;
      case 0x41:
        rc = os2::SelFree(SELECTOROF(*pointer)) ? NO_ERROR : ERROR_INVALID_PARAMETER;
        break;
      case 0x42:
        *address = kGdtAddress;
        rc = Map(*address, pointer);
        break;
      case 0x43:
        *address = kIdtAddress;
        rc = Map(*address, pointer);
        break;
      default:
        rc = ERROR_BAD_COMMAND;
    }
    r.address_out = *address;
    r.pointer_out = *pointer;
    memory_->log.push_back(r);
    if (memory_->on_request) memory_->on_request(r);
    return rc;
  }

 private:
  USHORT Map(ULONG address, FARPTR* pointer) {
    if (address >= kMemorySize) {
      *pointer = 0;
      return ERROR_INVALID_PARAMETER;
    }
    SEL sel = os2::SelAlloc(memory_->bytes.data() + address, kMapLimit);
    *pointer = MAKEP(sel, 0);
    return NO_ERROR;
  }
  RecordedMemory* memory_;
};

// Registers a recording device over memory under "KESTRIN$".
inline void RegisterRecordingDevice(RecordedMemory* memory) {
  os2::DevRegister("KESTRIN$", std::make_unique<RecordingMemoryDevice>(memory));
}

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H

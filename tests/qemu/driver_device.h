// KESTRIN$ opened as the viewer opens it, for the tests over real guests: installed from
// a setting, its requests with their packets, and the bytes behind a far pointer.
#ifndef QUANDREL_TESTS_QEMU_DRIVER_DEVICE_H
#define QUANDREL_TESTS_QEMU_DRIVER_DEVICE_H

#include <os2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"

namespace qemu_test {

class DriverDevice {
 public:
  // Installs the driver as KESTRIN=setting does and opens it; false with the reason.
  bool InstallAndOpen(const std::string& setting, std::string* why) {
    return kestrin::Install(setting.c_str(), why) && Open(why);
  }
  // Opens the driver installed; false with the reason.
  bool Open(std::string* why) {
    USHORT action = 0;
    USHORT rc = DosOpen("KESTRIN$", &handle_, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
    if (rc != NO_ERROR) *why = "DosOpen of KESTRIN$ answered " + std::to_string(rc);
    return rc == NO_ERROR;
  }
  // Closes the device when it is open; before the platform stops.
  void Close() {
    if (handle_ != 0) DosClose(handle_);
    handle_ = 0;
  }
  // Sends one request with its packets; the driver's answer.
  USHORT Request(USHORT function, ULONG* address, FARPTR* ptr) {
    return DosDevIOCtl(ptr, address, function, kestrin::kCategory, handle_);
  }
  // Sends one of the 64-bit requests, whose parameter packet is a 64-bit address.
  USHORT Request64(USHORT function, ULONGLONG* address, FARPTR* ptr) {
    return DosDevIOCtl(ptr, address, function, kestrin::kCategory, handle_);
  }
  // Sends one of the requests of processor state and of the source, with its packets.
  template <typename Parms, typename Data>
  USHORT Ask(USHORT function, Parms* parms, Data* data) {
    return DosDevIOCtl(data, parms, function, kestrin::kCategory, handle_);
  }
  // Shows the linear (or physical) space of cpu; the driver's answer, the space in *info.
  USHORT SetSpace(USHORT cpu, bool linear, kestrin::SPACEINFO* info) {
    *info = {cpu, static_cast<USHORT>(linear ? 1 : 0), 0, 0, 0, 0};
    return Ask<kestrin::SPACEINFO, void>(kestrin::kFnSetSpace, info, nullptr);
  }
  // The count bytes at a 64-bit address, through a mapping made and released for them.
  std::vector<uint8_t> ReadAt64(ULONGLONG address, ULONG count) {
    FARPTR ptr = 0;
    if (Request64(kestrin::kFnMap64, &address, &ptr) != NO_ERROR) return {};
    std::vector<uint8_t> bytes = Read(ptr, count);
    Request64(kestrin::kFnUnmap64, &address, &ptr);
    return bytes;
  }
  // The count bytes at a far pointer, or none when it resolves to nothing.
  static std::vector<uint8_t> Read(FARPTR ptr, ULONG count) {
    const BYTE* at = ResolveFarPtr(ptr, count);
    return at ? std::vector<uint8_t>(at, at + count) : std::vector<uint8_t>();
  }

 private:
  HFILE handle_ = 0;
};

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_DRIVER_DEVICE_H

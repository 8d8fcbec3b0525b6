// The client of the physical-memory device driver KESTRIN$.
#include "device/memory_device.h"

namespace {

HFILE hDevice = 0;

}  // namespace

// Opens the driver once at start-up; the action word is not looked at.
USHORT OpenMemoryDevice() {
  USHORT action = 0;
  return DosOpen("KESTRIN$", &hDevice, &action, 0, FILE_NORMAL,
                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
}

// Hands the driver one request on the caller's own packets.
USHORT MemoryDeviceRequest(USHORT function, PFARPTR pointer, PhysAddr* address) {
  return DosDevIOCtl(pointer, address, function, DEVIOCTL_CATEGORY, hDevice);
}

// The request carries a data packet that the driver leaves alone.
PhysAddr QueryLastAddress() {
  FARPTR unused = 0;
  PhysAddr last = 0;
  if (MemoryDeviceRequest(DEVFN_LAST_ADDRESS, &unused, &last) != NO_ERROR) {
    return MAX_PHYS_ADDRESS;
  }
  return last < MAX_PHYS_ADDRESS ? MAX_PHYS_ADDRESS : last;
}

// Closes the device at the end of the run.
void CloseMemoryDevice() { DosClose(hDevice); }

// The client of the physical-memory device driver KESTRIN$: open, map and release
// requests, close. The driver maps a physical address to a far pointer through which
// that memory is read; nothing is ever written through it.
#ifndef QUANDREL_DEVICE_MEMORY_DEVICE_H
#define QUANDREL_DEVICE_MEMORY_DEVICE_H

#include <os2.h>

// A physical address. All address arithmetic is unsigned 32-bit, modulo 2^32.
typedef ULONG PhysAddr;

// The last address of the smallest space, 16 MB: the space of a device that does not say
// how large its space is.
constexpr PhysAddr MAX_PHYS_ADDRESS = 0xFFFFFF;

// The driver's IOCtl category and functions. Each request passes a parameter packet of
// one PhysAddr and a data packet of one far pointer:
//   DEVFN_MAP          in: address            out: pointer, offset 0 at the address
//   DEVFN_UNMAP        in: the mapped address in: the pointer to release
//   DEVFN_MAP_GDT      out: the GDT's address out: pointer to it
//   DEVFN_MAP_IDT      out: the IDT's address out: pointer to it
//   DEVFN_LAST_ADDRESS out: the last address of the space (the data packet is not used)
constexpr USHORT DEVIOCTL_CATEGORY = 0x80;
constexpr USHORT DEVFN_MAP = 0x40;
constexpr USHORT DEVFN_UNMAP = 0x41;
constexpr USHORT DEVFN_MAP_GDT = 0x42;
constexpr USHORT DEVFN_MAP_IDT = 0x43;
constexpr USHORT DEVFN_LAST_ADDRESS = 0x44;

// Opens "KESTRIN$" read-only; the result is DosOpen's, and anything but NO_ERROR means
// the driver is missing.
USHORT OpenMemoryDevice();

// Sends one request to the open device with the given data and parameter packets. The
// driver may rewrite both; the result is the driver's (NO_ERROR or an error code).
USHORT MemoryDeviceRequest(USHORT function, PFARPTR pointer, PhysAddr* address);

// Asks the open device for the last address of its space: the answer, or MAX_PHYS_ADDRESS
// when the device refuses the request or answers below it.
PhysAddr QueryLastAddress();

// Closes the device opened by OpenMemoryDevice.
void CloseMemoryDevice();

#endif  // QUANDREL_DEVICE_MEMORY_DEVICE_H

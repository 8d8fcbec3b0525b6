// The client of the physical-memory device driver KESTRIN$: open, map and release
// requests, close. The driver maps a physical address to a far pointer through which
// that memory is read; nothing is ever written through it.
#ifndef QUANDREL_DEVICE_MEMORY_DEVICE_H
#define QUANDREL_DEVICE_MEMORY_DEVICE_H

#include <os2.h>

// A physical address, 64 bits wide. Address arithmetic never wraps: a sum that would pass
// 2^64 - 1 or go below 0 is not made.
typedef ULONGLONG PhysAddr;

// The last address of the smallest space, 16 MB: the space of a device that does not say
// how large its space is.
constexpr PhysAddr MAX_PHYS_ADDRESS = 0xFFFFFF;

// The last address of the largest space, 2^52 - 1: the processor's largest physical
// address. A device that reports more shows its first 2^52 bytes.
constexpr PhysAddr MAX_SPACE_LAST_ADDRESS = (PhysAddr{1} << 52) - 1;

// The last address of the largest space whose requests carry 32-bit addresses.
constexpr PhysAddr MAX_NARROW_ADDRESS = 0xFFFFFFFF;

// The driver's IOCtl category and functions. Each request passes a parameter packet of
// one address and a data packet of one far pointer:
//   DEVFN_MAP          in: address            out: pointer, offset 0 at the address
//   DEVFN_UNMAP        in: the mapped address in: the pointer to release
//   DEVFN_MAP_GDT      out: the GDT's address out: pointer to it
//   DEVFN_MAP_IDT      out: the IDT's address out: pointer to it
//   DEVFN_LAST_ADDRESS out: the last address of the space (the data packet is not used)
// These carry a 32-bit address (ULONG). The same requests with a 64-bit address
// (ULONGLONG) are DEVFN_WIDE_OFFSET above them, 0x50 to 0x54. DEVFN_LAST_ADDRESS answers
// ERROR_BUFFER_OVERFLOW, leaving its packet alone, when the last address does not fit in
// 32 bits; a 64-bit map is refused above 2^64 - 0x10000.
constexpr USHORT DEVIOCTL_CATEGORY = 0x80;
constexpr USHORT DEVFN_MAP = 0x40;
constexpr USHORT DEVFN_UNMAP = 0x41;
constexpr USHORT DEVFN_MAP_GDT = 0x42;
constexpr USHORT DEVFN_MAP_IDT = 0x43;
constexpr USHORT DEVFN_LAST_ADDRESS = 0x44;
constexpr USHORT DEVFN_WIDE_OFFSET = 0x10;
constexpr USHORT DEVFN_MAP64 = DEVFN_MAP + DEVFN_WIDE_OFFSET;
constexpr USHORT DEVFN_UNMAP64 = DEVFN_UNMAP + DEVFN_WIDE_OFFSET;
constexpr USHORT DEVFN_MAP_GDT64 = DEVFN_MAP_GDT + DEVFN_WIDE_OFFSET;
constexpr USHORT DEVFN_MAP_IDT64 = DEVFN_MAP_IDT + DEVFN_WIDE_OFFSET;
constexpr USHORT DEVFN_LAST_ADDRESS64 = DEVFN_LAST_ADDRESS + DEVFN_WIDE_OFFSET;

// The form of the requests: Narrow, the 32-bit ones, for a space whose last address fits
// in 32 bits (every request exactly as a 32-bit device knows it); Wide, the 64-bit ones,
// for a larger space.
enum class RequestForm { Narrow, Wide };

// The form of every request about a space whose last address is last.
RequestForm RequestFormFor(PhysAddr last);

// The highest address that a map request of the form can carry.
PhysAddr HighestMapAddress(RequestForm form);

// Opens "KESTRIN$" read-only; the result is DosOpen's, and anything but NO_ERROR means
// the driver is missing. Requests are Narrow until QueryLastAddress finds a larger space.
USHORT OpenMemoryDevice();

// Sends one request to the open device with the given data and parameter packets, in the
// form of the space: function is one of the 32-bit functions above, and a Wide space
// sends it DEVFN_WIDE_OFFSET higher with the 64-bit address. The driver may rewrite both
// packets; the result is the driver's (NO_ERROR or an error code). A Narrow request about
// an address above MAX_NARROW_ADDRESS is refused with ERROR_INVALID_PARAMETER, never
// truncated, and the device does not see it.
USHORT MemoryDeviceRequest(USHORT function, PFARPTR pointer, PhysAddr* address);

// Asks the open device for the last address of its space (DEVFN_LAST_ADDRESS, then
// DEVFN_LAST_ADDRESS64 when the answer is ERROR_BUFFER_OVERFLOW) and sets the form of the
// requests from it: the answer, MAX_PHYS_ADDRESS when the device refuses or answers below
// it, and MAX_SPACE_LAST_ADDRESS when it answers above that.
PhysAddr QueryLastAddress();

// The form of the requests made now.
RequestForm MemoryDeviceForm();

// Closes the device opened by OpenMemoryDevice.
void CloseMemoryDevice();

#endif  // QUANDREL_DEVICE_MEMORY_DEVICE_H

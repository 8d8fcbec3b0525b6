// The physical-memory device driver KESTRIN$: installation from its setting.
//
// The setting (kSourceSetting: the environment variable KESTRIN, the counterpart of the
// driver's line in the system configuration, and the option --source) chooses the memory
// source:
//   unset, empty or "sim"  the simulated PC (simulated_pc.h)
//   "file:PATH"            a raw memory image or a live RAM file, physical address = file
//                          offset, followed while it changes (file_source.h)
//   "qemu:SOCKET"          a running QEMU guest through its QMP socket (also "qemu:unix:PATH"),
//                          its shared RAM file and its device window (qemu_source.h)
//   "core:PATH"            an ELF core file of a whole machine, read once (core_source.h)
//   "devmem"               the host's /dev/mem: the RAM, reserved areas and ROMs of the
//                          first MB and the System RAM, above 4 GB too, as /proc/iomem
//                          lists them (devmem_source.h)
//   "none"                 no driver is installed, so DosOpen of "KESTRIN$" fails
// Any other value, or a source that cannot be opened, leaves the driver uninstalled (a
// source that the host has not the memory for with "KESTRIN: SETTING: not enough
// memory"). The setting's check refuses exactly the values that Install would refuse
// without trying a source: a value of no form above, or a prefix without its path.
//
// Requests (category kCategory), each with a parameter packet of one physical address
// and a data packet of one far pointer (FARPTR). kFnMap, kFnUnmap, kFnMapGdt, kFnMapIdt
// and kFnLastAddress carry a 32-bit address (ULONG); kFnMap64 to kFnLastAddress64, the
// same requests kFnWideOffset above them, a 64-bit one (ULONGLONG):
//   kFnMap      in: address            out: a pointer whose offset 0 is the address and
//                                          whose limit is 0xFFFF
//   kFnUnmap    in: the mapped address in: the pointer it was mapped to; anything that
//                                          is not a live mapping of that address is
//                                          refused with ERROR_INVALID_PARAMETER
//   kFnMapGdt   out: the GDT's address out: a pointer to it
//   kFnMapIdt   out: the IDT's address out: a pointer to it
//   kFnLastAddress out: the last address T of the space the source shows (at most
//               2^52 - 1), read from the source once when the driver is made
//               (MemorySource::LastAddress); the data packet must be there but is not
//               touched
// The 32-bit requests are the driver's whole interface for a space whose T is at most
// 0xFFFFFFFF. In a larger space they serve what 32 bits express and refuse the rest with
// ERROR_BUFFER_OVERFLOW: kFnLastAddress, leaving its packets untouched; kFnMapGdt and
// kFnMapIdt for a table at or above 4 GB, leaving the address as it was and mapping it
// afresh (as when there is no table, below).
// Any 32-bit address maps, and a 32-bit mapping's addresses go on at 0 past 0xFFFFFFFF;
// a 64-bit mapping's never wrap: its window runs on from its address, and a map at an
// address above 2^64 - 0x10000 is refused with ERROR_INVALID_PARAMETER (the pointer is
// then 0). Bytes the source does not hold (past its end, in its holes, at and above
// 2^52) read 0xFF. A mapping made by either form is released by either, found by its
// pointer and its address. Each mapping tells the selector table which of its bytes the
// source does not hold (UnheldRun of the platform: MemorySource::UnheldRun) and, for a
// search, the whole run of them from an address with what it reads, 0xFF or the zeros a
// source does not store (UnheldSpan: MemorySource::UnheldSpan), so that a reader can
// skip them.
// Several mappings may be live at once; each costs one selector, and no request makes a
// system call but a release that, once every few MB of released windows, has the source
// give back the memory behind them (driver.h). When the source has no descriptor tables
// (a file, /dev/mem, a dump without processor state or whose page tables do not map the
// table), kFnMapGdt and kFnMapIdt return ERROR_BAD_COMMAND, leave the address as it was
// and map it afresh, so that the caller's view stays where it was. The last DosClose
// releases every mapping still held.
// Other refusals: ERROR_INVALID_CATEGORY (not kCategory), ERROR_INVALID_FUNCTION (another
// function), ERROR_INVALID_PARAMETER (a packet missing), ERROR_GEN_FAILURE (no selector
// left, or no memory for the mapping, which is told in one line; the pointer is then 0).
#ifndef QUANDREL_KESTRIN_KESTRIN_H
#define QUANDREL_KESTRIN_KESTRIN_H

#include <memory>
#include <string>

#include "kestrin/memory_source.h"
#include "os2/boot/setting.h"

namespace kestrin {

constexpr unsigned short kCategory = 0x80;
constexpr unsigned short kFnMap = 0x40;
constexpr unsigned short kFnUnmap = 0x41;
constexpr unsigned short kFnMapGdt = 0x42;
constexpr unsigned short kFnMapIdt = 0x43;
constexpr unsigned short kFnLastAddress = 0x44;
constexpr unsigned short kFnWideOffset = 0x10;
constexpr unsigned short kFnMap64 = kFnMap + kFnWideOffset;
constexpr unsigned short kFnUnmap64 = kFnUnmap + kFnWideOffset;
constexpr unsigned short kFnMapGdt64 = kFnMapGdt + kFnWideOffset;
constexpr unsigned short kFnMapIdt64 = kFnMapIdt + kFnWideOffset;
constexpr unsigned short kFnLastAddress64 = kFnLastAddress + kFnWideOffset;

// The device name the driver registers under.
constexpr const char* kDeviceName = "KESTRIN$";

// The driver's setting, whose check reads a value with the same table of sources that
// Install chooses a source with.
extern const os2::Setting kSourceSetting;

// Installs the driver under "KESTRIN$" as the setting says. Returns true when installed
// and when "none" asked for no driver; false with one plain line in *why otherwise.
bool Install(const char* setting, std::string* why);

// Installs the driver under "KESTRIN$" over a source of the caller's (tests, and sources
// that are made elsewhere).
void InstallSource(std::unique_ptr<MemorySource> source);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_KESTRIN_H

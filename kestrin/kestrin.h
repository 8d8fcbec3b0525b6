// The physical-memory device driver KESTRIN$: installation from its setting.
//
// The setting (the environment variable KESTRIN, the counterpart of the driver's line in
// the system configuration) chooses the memory source:
//   unset, empty or "sim"  the simulated PC
//   "file:PATH"            a raw memory image or a live RAM file, physical address = offset
//   "none"                 no driver is installed
// Any other value, or a source that cannot be opened, leaves the driver uninstalled.
//
// Requests (category DEVIOCTL_CATEGORY): DEVFN_MAP, DEVFN_UNMAP, DEVFN_MAP_GDT and
// DEVFN_MAP_IDT, each with a parameter packet of one 32-bit physical address and a data
// packet of one far pointer (FARPTR). A mapping is a selector whose offset 0 is the
// requested address and whose limit covers 64 KB; bytes beyond the source read as 0xFF.
#ifndef QUANDREL_KESTRIN_KESTRIN_H
#define QUANDREL_KESTRIN_KESTRIN_H

#include <string>

namespace kestrin {

constexpr unsigned short kCategory = 0x80;
constexpr unsigned short kFnMap = 0x40;
constexpr unsigned short kFnUnmap = 0x41;
constexpr unsigned short kFnMapGdt = 0x42;
constexpr unsigned short kFnMapIdt = 0x43;

// Installs the driver under "KESTRIN$" as the setting says. Returns true when installed
// and when "none" asked for no driver; false with one plain line in *why otherwise.
bool Install(const char* setting, std::string* why);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_KESTRIN_H

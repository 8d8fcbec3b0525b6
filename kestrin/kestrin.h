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
//
// Spaces. The device shows one space at a time: the physical space (the default, all of
// the above) or the linear space of one CPU of the source's processor state, chosen with
// kFnSetSpace; a chosen CPU also serves the table requests in the physical space (CPU 0
// until another is chosen). Every request above is about the space shown. In a linear
// space the last address is 0xFFFFFFFF in the 32-bit modes and with paging off (linear =
// physical, whose holes read as the physical space's), 0xFFFFFFFFFFFFFFFF in long mode;
// a map at any address up to it is accepted in either form, and its window is a copy of
// the pages it shows, walked again at every Update and at the map. A byte whose page is
// not present, or whose address is not canonical, reads 0xFF and is unheld (UnheldRun,
// and UnheldSpan with fill 0xFF to the end of the range absent at the level at which it
// is absent); a present page over zeros the source does not store passes that run on as
// unheld with fill 0x00; a present page over a hole of the physical space is held, its
// bytes 0xFF. The table requests in a linear space answer the tables' linear bases.
// Requests of processor state, each ERROR_BAD_COMMAND when the source has none (file:
// and devmem unless kCr3Setting and kPagingSetting give one CPU):
//   kFnQueryCpus   parms ULONG out: the number of CPUs
//   kFnSetSpace    parms SPACEINFO in/out (data unused): shows the CPU's linear space
//                  (its paging state read now) or the physical space with that CPU
//                  chosen; ERROR_INVALID_PARAMETER for a CPU out of range, ERROR_NOT_READY
//                  while mappings are live (nothing changes then). CPU 0's physical space
//                  is always there.
//   kFnLinearOf    parms ADDRPAIR: the lowest linear address that maps physical `in`,
//                  found within kLinearOfBudgetMs; ERROR_FILE_NOT_FOUND when none is
//   kFnPhysicalOf  parms ADDRPAIR: the physical address linear `in` maps to;
//                  ERROR_FILE_NOT_FOUND when it is absent
//   kFnWalk        parms ULONGLONG linear address, data WALKINFO out: the walk of it
// The last three work in the chosen CPU's linear space: with it shown, with the paging
// state read when it was chosen; otherwise with the state read at the request.
//   kFnSourceInfo  data SOURCEINFO out (parms unused): the source's name and whether its
//                  live peer has gone; no system call
// The task-state segment and the local descriptor table of the chosen CPU, in the 64-bit
// form only, with the packets of kFnMapGdt64 (parms ULONGLONG, data FARPTR):
//   kFnMapTss64    out: the address of the TSS that TR holds  out: a pointer to it
//   kFnMapLdt64    out: the address of the LDT that LDTR holds out: a pointer to it
// They are found as the GDT and IDT are (the base in a linear space, the base translated
// through the CPU's tables in the physical space) and refused as they are, leaving the
// address as it was and mapping it afresh; ERROR_FILE_NOT_FOUND when the CPU's selector is
// null or its state does not hold the register (the CPU of kCr3Setting, a dump whose notes
// or a monitor whose text lack it).
//
// The extents of the chosen CPU's tables, for reading them as entries:
//   kFnQueryTables parms ULONG (unused), data TABLESINFO out: the GDT's and the IDT's
//                  linear base and byte limit (GDTR, IDTR), the LDT's and the TSS's base,
//                  limit and selector (LDTR, TR), each present 1 where the state holds it
//                  (0 for a null or unknown LDTR or TR, and for the GDT and IDT of a state
//                  without tables, the CPU of kCr3Setting), and longMode (EFER.LMA; a
//                  dump's machine); ERROR_BAD_COMMAND without processor state
//
// The reference: a second source beside the first (kAgainstSetting, or the last snapshot
// taken), of the same forms, shown as its physical space whatever space the first shows,
// and followed at each Update as the first is. Its requests, with 64-bit packets:
//   kFnMapReference64    parms ULONGLONG in, data FARPTR out: a window of the reference
//                        at the address, as kFnMap64 maps one of the space shown (its own
//                        selector, its holes told as kFnMap64's are)
//   kFnUnmapReference64  parms ULONGLONG in, data FARPTR in: releases such a window, as
//                        kFnUnmap64 does; a mapping of the space shown is refused
//   kFnReferenceInfo     data REFINFO out (parms unused): whether a reference is set, its
//                        name and its last address
// The two mapping requests answer ERROR_FILE_NOT_FOUND while no reference is set (the
// pointer is then 0).
// Snapshots of the source, each written into a new file of the snapshots' directory
// (kSnapshotsSetting; snapshot_file.h), which becomes the reference once it is done,
// opened as core: of the file and named by the time it was taken ("15:42:07"), live
// mappings of the reference then showing the snapshot:
//   kFnBeginSnapshot     (both packets unused) starts one: NO_ERROR; ERROR_NOT_READY
//                        while one is being taken; ERROR_WRITE_FAULT when its file cannot
//                        be made (the directory is not there and cannot be made, or is
//                        not writable)
//   kFnSnapshotProgress  data SNAPINFO out (parms unused): takes the snapshot on by one
//                        step and tells how far it is; ERROR_WRITE_FAULT once it has
//                        failed (until the next begins)
// A QEMU guest is written by QEMU into the driver's file (qemu_source.h), each step asking
// QEMU how far it is; any other source is written by the driver, an ELF core of the runs
// it holds (core_writer.h), kSnapshotStepBytes of them at each step, so that the program
// stays responsive between its requests. A snapshot that fails (a full disk, a write
// past the process's file size limit, QEMU's refusal) leaves the reference as it was,
// removes its file and is told in one line for standard error.
// Other refusals: ERROR_INVALID_CATEGORY (not kCategory), ERROR_INVALID_FUNCTION (another
// function), ERROR_INVALID_PARAMETER (a packet missing), ERROR_GEN_FAILURE (no selector
// left, or no memory for the mapping, which is told in one line; the pointer is then 0).
#ifndef QUANDREL_KESTRIN_KESTRIN_H
#define QUANDREL_KESTRIN_KESTRIN_H

#include <memory>
#include <string>

#include "kestrin/memory_source.h"
#include "kestrin/snapshot_file.h"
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

constexpr unsigned short kFnQueryCpus = 0x60;
constexpr unsigned short kFnSetSpace = 0x61;
constexpr unsigned short kFnLinearOf = 0x62;
constexpr unsigned short kFnPhysicalOf = 0x63;
constexpr unsigned short kFnWalk = 0x64;
constexpr unsigned short kFnSourceInfo = 0x65;
constexpr unsigned short kFnMapTss64 = 0x66;
constexpr unsigned short kFnMapLdt64 = 0x67;
constexpr unsigned short kFnQueryTables = 0x68;
constexpr unsigned short kFnMapReference64 = 0x69;
constexpr unsigned short kFnUnmapReference64 = 0x6A;
constexpr unsigned short kFnReferenceInfo = 0x6B;
constexpr unsigned short kFnBeginSnapshot = 0x6C;
constexpr unsigned short kFnSnapshotProgress = 0x6D;

// The most bytes that one kFnSnapshotProgress writes of a snapshot the driver writes.
constexpr uint64_t kSnapshotStepBytes = uint64_t{16} << 20;

// The longest kFnLinearOf looks for an answer.
constexpr uint64_t kLinearOfBudgetMs = 200;

// SPACEINFO's and WALKINFO's modes.
constexpr USHORT PAGING_OFF = 0;
constexpr USHORT PAGING_32 = 1;
constexpr USHORT PAGING_PAE = 2;
constexpr USHORT PAGING_LONG4 = 3;
constexpr USHORT PAGING_LONG5 = 4;
// WALKINFO's ends.
constexpr USHORT WALK_PHYSICAL = 0;
constexpr USHORT WALK_NOT_PRESENT = 1;
constexpr USHORT WALK_NON_CANONICAL = 2;

// kFnSetSpace's packet: cpu and linear (1) or physical (0) in; the mode, CR3 as read and
// the new space's last address out.
struct SPACEINFO {
  USHORT cpu;
  USHORT linear;
  USHORT mode;
  USHORT reserved;
  ULONGLONG cr3;
  ULONGLONG last;
};

// kFnLinearOf's and kFnPhysicalOf's packet: an address in, its counterpart out.
struct ADDRPAIR {
  ULONGLONG in;
  ULONGLONG out;
};

// One entry of a walk: its physical address, its value and its level (1 maps 4 KB pages).
struct WALKLEVEL {
  ULONGLONG entryAddress;
  ULONGLONG entry;
  USHORT level;
  USHORT pad[3];
};

// A walk: the mode, the entries read (levels of level[], top first), how it ended and
// the level whose entry stopped it, CR3, and for WALK_PHYSICAL the physical address and
// the page's size; pkeys is 1 when CR4.PKE is set.
struct WALKINFO {
  USHORT mode;
  USHORT levels;
  USHORT end;
  USHORT stopLevel;
  ULONGLONG cr3;
  ULONGLONG physical;
  ULONGLONG pageBytes;
  USHORT pkeys;
  USHORT pad[3];
  WALKLEVEL level[5];
};

// kFnSourceInfo's packet: the source's name for a title ("" for the simulated PC,
// "qemu:" + the socket's base name, "core:" or "file:" + the file's base name, "devmem"),
// printable ASCII, zero-terminated; gone is 1 while a live peer has gone.
struct SOURCEINFO {
  CHAR name[64];
  USHORT gone;
  USHORT pad;
};

// One table of kFnQueryTables: its linear base, its byte limit, the selector it was loaded
// with (LDT and TSS) and whether the CPU's state holds it.
struct TABLEINFO {
  ULONGLONG base;
  ULONG limit;
  USHORT selector;
  USHORT present;
};

// kFnQueryTables's packet: the chosen CPU's tables and whether it runs in long mode.
struct TABLESINFO {
  TABLEINFO gdt, idt, ldt, tss;
  USHORT longMode;
  USHORT pad[3];
};

// kFnReferenceInfo's packet: set is 1 while a reference is set; then name is its name for
// a title (the time a snapshot was taken, "15:42:07", or a source's name as SOURCEINFO
// gives it, "sim" for the simulated PC), printable ASCII, zero-terminated, and last the
// last address of its space.
struct REFINFO {
  CHAR name[64];
  ULONGLONG last;
  USHORT set;
  USHORT pad[3];
};

// SNAPINFO's states: no snapshot begun, one being taken, the last one done (it is the
// reference), the last one failed.
constexpr USHORT SNAPSHOT_NONE = 0;
constexpr USHORT SNAPSHOT_RUNNING = 1;
constexpr USHORT SNAPSHOT_DONE = 2;
constexpr USHORT SNAPSHOT_FAILED = 3;

// kFnSnapshotProgress's packet: the state, and how far the snapshot is: percent (0 to 99
// while running, 100 once done) of the bytes to write, doneBytes of totalBytes.
struct SNAPINFO {
  USHORT state;
  USHORT percent;
  ULONG pad;
  ULONGLONG doneBytes;
  ULONGLONG totalBytes;
};

// The device name the driver registers under.
constexpr const char* kDeviceName = "KESTRIN$";

// The driver's setting, whose check reads a value with the same table of sources that
// Install chooses a source with.
extern const os2::Setting kSourceSetting;

// The reference the driver compares with: QUANDREL_AGAINST (--against=SOURCE), of the
// forms of kSourceSetting and checked as it is; unset, empty or "none": no reference.
extern const os2::Setting kAgainstSetting;

// The directory of the snapshots: QUANDREL_SNAPSHOTS (--snapshots=DIR); unset or empty:
// $XDG_STATE_HOME/quandrel, else ~/.local/state/quandrel (snapshot_file.h).
extern const os2::Setting kSnapshotsSetting;

// The processor state of a raw image or of /dev/mem, which have none of their own:
// QUANDREL_CR3 (--cr3=HEX) and QUANDREL_PAGING (--paging=32|pse|pae|4|5), each needing the
// other, and refused with a source that has its own (sim, qemu:, core:).
extern const os2::Setting kCr3Setting;
extern const os2::Setting kPagingSetting;

// What the driver compares its source with and where its snapshots go: the reference
// (nullptr for none) and its name for REFINFO; the snapshots' directory ("" for none: a
// snapshot then fails); the local time that names them (nullptr: the clock's).
struct Comparison {
  std::unique_ptr<MemorySource> reference;
  std::string reference_name;
  std::string snapshot_dir;
  LocalTimeFn local_time = nullptr;
};

// Installs the driver under "KESTRIN$" as the setting says, with the CPU that the
// variables of kCr3Setting and kPagingSetting give a source without processor state, the
// reference of kAgainstSetting's and the directory of kSnapshotsSetting's.
// Returns true when installed and when "none" asked for no driver; false with one plain
// line in *why otherwise.
bool Install(const char* setting, std::string* why);

// Installs the driver under "KESTRIN$" as the setting says, the processor state of a
// source without its own from the values of kCr3Setting and kPagingSetting (nullptr or
// empty: none), the reference from a value of kAgainstSetting's forms (nullptr, empty or
// "none": none; one that cannot be opened fails the installation with one line) and
// snapshots into snapshot_dir; what Install does with the process's environment.
bool InstallWith(const char* setting, const char* cr3, const char* paging, std::string* why,
                 const char* against = nullptr, const std::string& snapshot_dir = "");

// Installs the driver under "KESTRIN$" over a source of the caller's (tests, and sources
// that are made elsewhere), named name for SOURCEINFO, with what it compares with.
void InstallSource(std::unique_ptr<MemorySource> source, const std::string& name = "",
                   Comparison comparison = {});

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_KESTRIN_H

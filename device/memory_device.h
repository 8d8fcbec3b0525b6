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

// The requests about processor state, linear spaces and the source, each with a packet of
// its own (the structs below, packed as written):
//   DEVFN_QUERY_CPUS    parms ULONG out: how many CPUs have processor state (>= 1)
//   DEVFN_SET_SPACE     parms SPACEINFO in/out: shows the physical space or one CPU's
//                       linear space (its paging state read then); ERROR_INVALID_PARAMETER
//                       for a CPU out of range, ERROR_NOT_READY while mappings live
//   DEVFN_LINEAR_OF     parms ADDRPAIR: the lowest linear address that maps physical in
//   DEVFN_PHYSICAL_OF   parms ADDRPAIR: the physical address that linear in maps to
//   DEVFN_WALK          parms ULONGLONG linear address, data WALKINFO out
//   DEVFN_SOURCE_INFO   parms ULONG unused, data SOURCEINFO out (cheap: asked every tick)
// The first five answer ERROR_BAD_COMMAND when the source has no processor state; the
// lookups answer ERROR_FILE_NOT_FOUND when no address maps or is mapped. The lookups and
// the walk work in the chosen CPU's linear space whichever space is shown.
constexpr USHORT DEVFN_QUERY_CPUS = 0x60;
constexpr USHORT DEVFN_SET_SPACE = 0x61;
constexpr USHORT DEVFN_LINEAR_OF = 0x62;
constexpr USHORT DEVFN_PHYSICAL_OF = 0x63;
constexpr USHORT DEVFN_WALK = 0x64;
constexpr USHORT DEVFN_SOURCE_INFO = 0x65;

// The chosen CPU's task-state segment and local descriptor table, found as the GDT and the
// IDT are, with their packets in the 64-bit form only (parms ULONGLONG, data FARPTR),
// whatever the form of the space:
//   DEVFN_MAP_TSS64     out: the address of the TSS that TR holds  out: pointer to it
//   DEVFN_MAP_LDT64     out: the address of the LDT that LDTR holds out: pointer to it
// A refusal leaves the address as it was and maps it afresh: ERROR_FILE_NOT_FOUND for a
// null selector or a CPU whose state lacks the register, ERROR_BAD_COMMAND without
// processor state or when the table does not translate.
constexpr USHORT DEVFN_MAP_TSS64 = 0x66;
constexpr USHORT DEVFN_MAP_LDT64 = 0x67;

// The extents of the chosen CPU's tables, for reading them as entries:
//   DEVFN_QUERY_TABLES  parms ULONG (unused), data TABLESINFO out
// The bases are linear, as the table registers hold them; present is 0 for a null or
// unknown LDTR or TR, and for the GDT and IDT of a CPU whose state lacks them.
// ERROR_BAD_COMMAND without processor state.
constexpr USHORT DEVFN_QUERY_TABLES = 0x68;

// The reference, a second source the device holds beside the one shown (a dump, or the
// last snapshot taken), and snapshots of the source shown, with 64-bit packets whatever
// the form of the space:
//   DEVFN_MAP_REFERENCE64    parms ULONGLONG in, data FARPTR out: a window of the
//                            reference's physical space at the address, as DEVFN_MAP64
//                            maps one of the space shown
//   DEVFN_UNMAP_REFERENCE64  parms ULONGLONG in, data FARPTR in: releases such a window
//   DEVFN_REFERENCE_INFO     data REFINFO out: whether a reference is set, its name for
//                            the title (a snapshot's time, "15:42:07") and its last address
//   DEVFN_BEGIN_SNAPSHOT     starts a snapshot; ERROR_NOT_READY while one is being taken,
//                            ERROR_WRITE_FAULT when its file cannot be made
//   DEVFN_SNAPSHOT_PROGRESS  data SNAPINFO out: takes the snapshot on by one step (ask it
//                            between peeks at the input until it is no longer running)
//                            and tells how far it is; once done, the snapshot is the
//                            reference; ERROR_WRITE_FAULT once it has failed, the
//                            reference as it was
// The mapping requests answer ERROR_FILE_NOT_FOUND while no reference is set.
constexpr USHORT DEVFN_MAP_REFERENCE64 = 0x69;
constexpr USHORT DEVFN_UNMAP_REFERENCE64 = 0x6A;
constexpr USHORT DEVFN_REFERENCE_INFO = 0x6B;
constexpr USHORT DEVFN_BEGIN_SNAPSHOT = 0x6C;
constexpr USHORT DEVFN_SNAPSHOT_PROGRESS = 0x6D;

// SNAPINFO::state: none begun, being taken, done (the reference), failed.
constexpr USHORT SNAPSHOT_NONE = 0;
constexpr USHORT SNAPSHOT_RUNNING = 1;
constexpr USHORT SNAPSHOT_DONE = 2;
constexpr USHORT SNAPSHOT_FAILED = 3;

// The paging modes of a CPU (SPACEINFO::mode, WALKINFO::mode).
constexpr USHORT PAGING_OFF = 0;
constexpr USHORT PAGING_32 = 1;
constexpr USHORT PAGING_PAE = 2;
constexpr USHORT PAGING_LONG4 = 3;
constexpr USHORT PAGING_LONG5 = 4;

// How a walk ended (WALKINFO::end).
constexpr USHORT WALK_PHYSICAL = 0;
constexpr USHORT WALK_NOT_PRESENT = 1;
constexpr USHORT WALK_NON_CANONICAL = 2;

// The most levels a walk passes.
constexpr int MAX_WALK_LEVELS = 5;

// The space to show (in) and what the device read for it (out).
struct SPACEINFO {
  USHORT cpu;       // in: the CPU
  USHORT linear;    // in: 1 for its linear space, 0 for the physical space
  USHORT mode;      // out: PAGING_*
  USHORT reserved;
  ULONGLONG cr3;    // out: CR3 as read
  ULONGLONG last;   // out: the new space's last address
};

// An address looked up (in) and the address found (out).
struct ADDRPAIR {
  ULONGLONG in;
  ULONGLONG out;
};

// One level of a walk: where its entry lies, the entry and the level's number (5 to 1,
// 1 the page table).
struct WALKLEVEL {
  ULONGLONG entryAddress;
  ULONGLONG entry;
  USHORT level;
  USHORT pad[3];
};

// A whole walk of one linear address.
struct WALKINFO {
  USHORT mode;          // PAGING_*
  USHORT levels;        // the levels filled in, at most MAX_WALK_LEVELS
  USHORT end;           // WALK_*
  USHORT stopLevel;     // the level whose entry stopped the walk
  ULONGLONG cr3;
  ULONGLONG physical;   // with WALK_PHYSICAL: the address the linear one maps to
  ULONGLONG pageBytes;  // with WALK_PHYSICAL: the size of the page
  USHORT pkeys;         // 1 when CR4.PKE is set
  USHORT pad[3];
  WALKLEVEL level[MAX_WALK_LEVELS];
};

// The source behind the device: the title's source slot (printable ASCII, zero
// terminated, "" for the simulated PC) and whether a live peer has gone.
struct SOURCEINFO {
  CHAR name[64];
  USHORT gone;
  USHORT pad;
};

// One table of DEVFN_QUERY_TABLES: its linear base, its byte limit (the last offset), the
// selector it was loaded with (LDT and TSS) and whether the CPU's state holds it.
struct TABLEINFO {
  ULONGLONG base;
  ULONG limit;
  USHORT selector;
  USHORT present;
};

// The chosen CPU's tables, and whether it runs in long mode (EFER.LMA; a dump's machine).
struct TABLESINFO {
  TABLEINFO gdt, idt, ldt, tss;
  USHORT longMode;
  USHORT pad[3];
};

static_assert(sizeof(TABLEINFO) == 16 && sizeof(TABLESINFO) == 72);

// The reference: set is 1 while there is one; then its name (printable ASCII, zero
// terminated) and the last address of its space.
struct REFINFO {
  CHAR name[64];
  ULONGLONG last;
  USHORT set;
  USHORT pad[3];
};

// A snapshot's progress: SNAPSHOT_*, and percent (0 to 99 while it runs, 100 once done) of
// totalBytes, doneBytes of them written.
struct SNAPINFO {
  USHORT state;
  USHORT percent;
  ULONG pad;
  ULONGLONG doneBytes;
  ULONGLONG totalBytes;
};

static_assert(sizeof(SPACEINFO) == 24 && sizeof(ADDRPAIR) == 16 && sizeof(WALKLEVEL) == 24);
static_assert(sizeof(WALKINFO) == 160 && sizeof(SOURCEINFO) == 68);
static_assert(sizeof(REFINFO) == 80 && sizeof(SNAPINFO) == 24);

// How many CPUs have processor state, in *count; the device's result.
USHORT QueryCpuCount(ULONG* count);

// Shows the space *space names (DEVFN_SET_SPACE) and fills in the rest of it; the device's
// result. On success the requests follow the new space: Wide in a linear space whatever
// its last address; in the physical space the form is QueryLastAddress's to set again.
USHORT SetSpace(SPACEINFO* space);

// The lowest linear address of the chosen CPU that maps physical, in *linear.
USHORT LinearAddressOf(PhysAddr physical, ULONGLONG* linear);

// The physical address that linear maps to in the chosen CPU's space, in *physical.
USHORT PhysicalAddressOf(ULONGLONG linear, PhysAddr* physical);

// The walk of linear through the chosen CPU's tables, in *walk.
USHORT WalkLinearAddress(ULONGLONG linear, WALKINFO* walk);

// The source's name and state, in *info (its name "" and not gone when refused).
USHORT QuerySourceInfo(SOURCEINFO* info);

// The chosen CPU's tables, in *tables (all zero when refused); the device's result.
USHORT QueryTables(TABLESINFO* tables);

// Sends DEVFN_MAP_TSS64 or DEVFN_MAP_LDT64 (function) in the 64-bit form in any space, with
// the packets of MemoryDeviceRequest; the result is the driver's. In a Narrow space an
// answer above MAX_NARROW_ADDRESS is refused with ERROR_BUFFER_OVERFLOW: its pointer is
// released and *address, left as it was, is mapped afresh, as the driver does for a refusal.
USHORT MapSystemTable(USHORT function, PFARPTR pointer, PhysAddr* address);

// Maps (DEVFN_MAP_REFERENCE64) or releases (DEVFN_UNMAP_REFERENCE64, function) a window
// of the reference at *address, with the packets of MemoryDeviceRequest in the 64-bit
// form; the device's result.
USHORT ReferenceRequest(USHORT function, PFARPTR pointer, PhysAddr* address);

// What the reference is, in *info (not set, with no name, when refused).
USHORT QueryReference(REFINFO* info);

// Starts a snapshot of the source shown; the device's result.
USHORT BeginSnapshot();

// Takes the snapshot on by a step and tells how far it is, in *progress; the device's
// result.
USHORT QuerySnapshot(SNAPINFO* progress);

#endif  // QUANDREL_DEVICE_MEMORY_DEVICE_H

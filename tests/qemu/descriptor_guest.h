// The descriptor guests (guest/descriptor_guest.asm): one disk image in 32-bit protected
// mode and one in long mode, booted by GuestMachine with DescriptorGuestOptions. The first
// CPU loads a GDT that holds one descriptor of each kind, an LDT of four segments, an IDT of
// interrupt, trap and task gates (long mode: 64-bit gates, two with an IST) and a TSS, each
// at a linear alias of its physical place; its TR and LDTR are loaded. A command word in its
// RAM makes it change the DPL of one descriptor. With GuestOptions::cpus = 2 the second CPU
// runs with a GDT of its own, in protected mode without paging, its LDTR null.
//
// Every address and value below is the guest's own, written from the assembly source's
// constants: what each entry of each table must decode to (DecodeDescriptor's fields), for
// the tests of the driver and the decoder and for those of the viewer's decoded view.
// Addresses are physical unless their name says linear; DescriptorGuest::Linear gives a
// table's linear address.
#ifndef QUANDREL_TESTS_QEMU_DESCRIPTOR_GUEST_H
#define QUANDREL_TESTS_QEMU_DESCRIPTOR_GUEST_H

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "display/descriptor_rows.h"
#include "guest_machine.h"
#include "paging_guest.h"

namespace qemu_test {

using Kind = DescriptorKind;

// Where the tables are (kGdtPhysical and kIdtPhysical: guest_machine.h; the second CPU's GDT
// at kSecondCpuGdtPhysical, its ready word kSecondCpuReadyAt: paging_guest.h), and the
// linear aliases that every table is loaded at: alias + physical.
constexpr uint64_t kLdtPhysical = 0x00013000;
constexpr uint64_t kTssPhysical = 0x00014000;    // the 32-bit or 64-bit TSS, TR's
constexpr uint64_t kTss16Physical = 0x00014800;  // protected mode: the task gate's
constexpr uint64_t kProtectedAlias = kLowAlias32, kLongAlias = kDirectMap;

// The gates' targets: kHandlersAt + n * kHandlerBytes; the IDT's and the call gate's
// offsets are their linear aliases, but those of the 16-bit gates, which are these.
constexpr uint64_t kHandlersAt = 0x00008100, kHandlerBytes = 0x10;
constexpr uint64_t kDivideHandler = kHandlersAt, kNmiHandler = kHandlersAt + 0x10,
                   kBreakpointHandler = kHandlersAt + 0x20, kOverflowHandler = kHandlersAt + 0x30,
                   kDoubleFaultHandler = kHandlersAt + 0x40, kPageFaultHandler = kHandlersAt + 0x50,
                   kCallTarget = kHandlersAt + 0x60;

// The stacks that the TSS names (physical; the long-mode TSS holds their aliases).
constexpr uint64_t kStackTop = 0x00090000, kIst1Top = 0x00088000, kIst2Top = 0x00086000;

// The command: writing kSetDpl + n (n from 0 to 3) to kCommandAt makes n the DPL of the
// 16-bit data segment (DescriptorGuest::dpl_selector); the guest acknowledges by writing
// the value to kAckAt once the descriptor is changed. Its DPL is 3 at boot.
constexpr uint32_t kSetDpl = 0x10;
constexpr BYTE kBootDpl = 3;

// Selectors of both modes: the flat data segment (DS, SS) and the LDT's flat data segment
// (ES). The other selectors are each mode's (below).
constexpr USHORT kDataSelector = 0x10, kLdtDataSelector = 0x0C;

// Protected mode: CS, FS and GS, the TSS (TR) and the LDT (LDTR), the 16-bit data segment
// that the command changes, the 16-bit TSS of the task gate, and the call gate.
constexpr USHORT kProtectedCodeSelector = 0x08, kProtectedExpandDownSelector = 0x18,
                 kProtectedConformingSelector = 0x20, kProtectedData16Selector = 0x28,
                 kProtectedTss16Selector = 0x30, kProtectedTssSelector = 0x38,
                 kProtectedLdtSelector = 0x40, kProtectedCallGateSelector = 0x48;
// Long mode: the same; 0x08 is the 32-bit code the guest boots with, and the TSS, the LDT
// and the call gate take sixteen bytes each.
constexpr USHORT kLongCodeSelector = 0x18, kLongExpandDownSelector = 0x20,
                 kLongConformingSelector = 0x28, kLongData16Selector = 0x30,
                 kLongTssSelector = 0x38, kLongLdtSelector = 0x48, kLongCallGateSelector = 0x58;

// The IDT's vectors that hold a gate; the others of its kIdtVectors are null.
constexpr int kIdtVectors = 16;
constexpr USHORT kDivideVector = 0x00, kNmiVector = 0x02, kBreakpointVector = 0x03,
                 kOverflowVector = 0x04, kDoubleFaultVector = 0x08, kPageFaultVector = 0x0E;

// One entry of a table: its selector (GDT, LDT: the entry's offset, without RPL and TI) or
// its vector (IDT), and what it decodes to in the guest's mode.
struct TableEntry {
  USHORT number;
  DescriptorFields fields;
};

// A null entry of a table whose entries take size_bytes.
constexpr DescriptorFields NullEntry(int size_bytes) {
  return {.kind = Kind::NULL_ENTRY, .sizeBytes = size_bytes};
}
// The upper eight bytes of a sixteen-byte descriptor of long mode.
constexpr DescriptorFields kUpperHalf = {.kind = Kind::UPPER_HALF, .sizeBytes = 8};

// The segments that both modes' GDTs hold, as loaded (accessed already).
constexpr DescriptorFields kFlatCode32 = {
    .kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1B, .limit = 0xFFFFFFFF,
    .present = true, .accessed = true, .readable = true, .defaultBig = true, .granular = true,
    .widthBits = 32};
constexpr DescriptorFields kFlatData32 = {
    .kind = Kind::DATA, .sizeBytes = 8, .typeNumber = 0x13, .limit = 0xFFFFFFFF,
    .present = true, .accessed = true, .writable = true, .defaultBig = true, .granular = true,
    .widthBits = 32};
constexpr DescriptorFields kExpandDownData = {
    .kind = Kind::DATA, .sizeBytes = 8, .typeNumber = 0x17, .base = 0x00400000, .limit = 0xFFF,
    .present = true, .accessed = true, .writable = true, .expandDown = true,
    .defaultBig = true, .widthBits = 32};
// The 16-bit data segment with the DPL it has at boot.
constexpr DescriptorFields kData16 = {
    .kind = Kind::DATA, .sizeBytes = 8, .typeNumber = 0x12, .base = 0x00056000, .limit = 0xFFFF,
    .dpl = kBootDpl, .present = true, .writable = true, .available = true, .widthBits = 16};

// The first CPU's GDT in protected mode, every slot. LTR has made its TSS busy.
constexpr TableEntry kProtectedGdt[] = {
    {0x00, NullEntry(8)},
    {0x08, kFlatCode32},
    {0x10, kFlatData32},
    {0x18, kExpandDownData},
    {0x20, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1F, .limit = 0xFFFFFFFF,
            .dpl = 2, .present = true, .accessed = true, .readable = true, .conforming = true,
            .defaultBig = true, .granular = true, .widthBits = 32}},
    {0x28, kData16},
    {0x30, {.kind = Kind::TSS16_AVAILABLE, .sizeBytes = 8, .typeNumber = 0x01,
            .base = kProtectedAlias + kTss16Physical, .limit = 0x2B, .present = true}},
    {0x38, {.kind = Kind::TSS32_BUSY, .sizeBytes = 8, .typeNumber = 0x0B,
            .base = kProtectedAlias + kTssPhysical, .limit = 0x67, .present = true}},
    {0x40, {.kind = Kind::LDT, .sizeBytes = 8, .typeNumber = 0x02,
            .base = kProtectedAlias + kLdtPhysical, .limit = 0x1F, .present = true}},
    {0x48, {.kind = Kind::CALL_GATE32, .sizeBytes = 8, .typeNumber = 0x0C,
            .selector = kProtectedCodeSelector, .offset = kProtectedAlias + kCallTarget,
            .paramCount = 2, .dpl = 3, .present = true}},
};

// The first CPU's GDT in long mode, every slot, the upper halves of the sixteen-byte
// descriptors too. LTR has made its TSS busy.
constexpr TableEntry kLongGdt[] = {
    {0x00, NullEntry(8)},
    {0x08, kFlatCode32},
    {0x10, kFlatData32},
    {0x18, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1B, .limit = 0xFFFFFFFF,
            .present = true, .accessed = true, .readable = true, .longCode = true,
            .granular = true, .widthBits = 64}},
    {0x20, kExpandDownData},
    {0x28, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1F, .limit = 0xFFFFFFFF,
            .dpl = 2, .present = true, .accessed = true, .readable = true, .conforming = true,
            .longCode = true, .granular = true, .widthBits = 64}},
    {0x30, kData16},
    {0x38, {.kind = Kind::TSS64_BUSY, .sizeBytes = 16, .typeNumber = 0x0B,
            .base = kLongAlias + kTssPhysical, .limit = 0x67, .present = true}},
    {0x40, kUpperHalf},
    {0x48, {.kind = Kind::LDT, .sizeBytes = 16, .typeNumber = 0x02,
            .base = kLongAlias + kLdtPhysical, .limit = 0x1F, .present = true}},
    {0x50, kUpperHalf},
    {0x58, {.kind = Kind::CALL_GATE64, .sizeBytes = 16, .typeNumber = 0x0C,
            .selector = kLongCodeSelector, .offset = kLongAlias + kCallTarget, .dpl = 3,
            .present = true}},
    {0x60, kUpperHalf},
};

// The LDT of both modes: a read-only data segment, the flat data segment that ES holds, a
// 16-bit code segment and an execute-only 32-bit one.
constexpr TableEntry kLdt[] = {
    {0x00, {.kind = Kind::DATA, .sizeBytes = 8, .typeNumber = 0x10, .base = 0x00500000,
            .limit = 0x000FFFFF, .present = true, .defaultBig = true, .granular = true,
            .widthBits = 32}},
    {0x08, kFlatData32},
    {0x10, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1A, .base = 0x00007000,
            .limit = 0xFFFF, .dpl = 1, .present = true, .readable = true, .widthBits = 16}},
    {0x18, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x18, .base = 0x00400000,
            .limit = 0x003FFFFF, .dpl = 3, .present = true, .defaultBig = true,
            .granular = true, .widthBits = 32}},
};

// The IDT's gates in protected mode; every other vector is NullEntry(8).
constexpr TableEntry kProtectedIdt[] = {
    {kDivideVector, {.kind = Kind::INTERRUPT_GATE32, .sizeBytes = 8, .typeNumber = 0x0E,
                     .selector = kProtectedCodeSelector,
                     .offset = kProtectedAlias + kDivideHandler, .present = true}},
    {kNmiVector, {.kind = Kind::INTERRUPT_GATE16, .sizeBytes = 8, .typeNumber = 0x06,
                  .selector = kProtectedCodeSelector, .offset = kNmiHandler, .present = true}},
    {kBreakpointVector, {.kind = Kind::TRAP_GATE32, .sizeBytes = 8, .typeNumber = 0x0F,
                         .selector = kProtectedCodeSelector,
                         .offset = kProtectedAlias + kBreakpointHandler, .dpl = 3,
                         .present = true}},
    {kOverflowVector, {.kind = Kind::TRAP_GATE16, .sizeBytes = 8, .typeNumber = 0x07,
                       .selector = kProtectedCodeSelector, .offset = kOverflowHandler,
                       .dpl = 3, .present = true}},
    {kDoubleFaultVector, {.kind = Kind::TASK_GATE, .sizeBytes = 8, .typeNumber = 0x05,
                          .selector = kProtectedTss16Selector, .present = true}},
    {kPageFaultVector, {.kind = Kind::INTERRUPT_GATE32, .sizeBytes = 8, .typeNumber = 0x0E,
                        .selector = kProtectedCodeSelector,
                        .offset = kProtectedAlias + kPageFaultHandler, .present = true}},
};

// The IDT's gates in long mode; every other vector is NullEntry(16).
constexpr TableEntry kLongIdt[] = {
    {kDivideVector, {.kind = Kind::INTERRUPT_GATE64, .sizeBytes = 16, .typeNumber = 0x0E,
                     .selector = kLongCodeSelector, .offset = kLongAlias + kDivideHandler,
                     .present = true}},
    {kNmiVector, {.kind = Kind::INTERRUPT_GATE64, .sizeBytes = 16, .typeNumber = 0x0E,
                  .selector = kLongCodeSelector, .offset = kLongAlias + kNmiHandler, .ist = 1,
                  .present = true}},
    {kBreakpointVector, {.kind = Kind::TRAP_GATE64, .sizeBytes = 16, .typeNumber = 0x0F,
                         .selector = kLongCodeSelector,
                         .offset = kLongAlias + kBreakpointHandler, .dpl = 3, .present = true}},
    {kOverflowVector, {.kind = Kind::TRAP_GATE64, .sizeBytes = 16, .typeNumber = 0x0F,
                       .selector = kLongCodeSelector, .offset = kLongAlias + kOverflowHandler,
                       .dpl = 3, .present = true}},
    {kDoubleFaultVector, {.kind = Kind::INTERRUPT_GATE64, .sizeBytes = 16, .typeNumber = 0x0E,
                          .selector = kLongCodeSelector,
                          .offset = kLongAlias + kDoubleFaultHandler, .ist = 2,
                          .present = true}},
    {kPageFaultVector, {.kind = Kind::INTERRUPT_GATE64, .sizeBytes = 16, .typeNumber = 0x0E,
                        .selector = kLongCodeSelector,
                        .offset = kLongAlias + kPageFaultHandler, .present = true}},
};

// The second CPU's GDT (both modes; read without long mode), every slot: the flat code and
// data it loads, a byte-granular data segment over the counter's page and a flat ring-3
// code segment.
constexpr TableEntry kSecondCpuDescriptors[] = {
    {0x00, NullEntry(8)},
    {0x08, kFlatCode32},
    {0x10, kFlatData32},
    {0x18, {.kind = Kind::DATA, .sizeBytes = 8, .typeNumber = 0x12, .base = kCounterAt,
            .limit = 0xFFF, .present = true, .writable = true, .defaultBig = true,
            .widthBits = 32}},
    {0x20, {.kind = Kind::CODE, .sizeBytes = 8, .typeNumber = 0x1A, .limit = 0xFFFFFFFF,
            .dpl = 3, .present = true, .readable = true, .defaultBig = true, .granular = true,
            .widthBits = 32}},
};

// The limit of a GDT or LDT whose every slot table lists, as its register holds it.
constexpr uint32_t LimitOf(std::span<const TableEntry> table) {
  return static_cast<uint32_t>(table.size() * 8 - 1);
}

// A field of the TSS as the guest set it: its name as TssRows shows it, its offset and
// width in bytes, and its value. The fields not listed are zero.
struct TssValue {
  const char* name;
  int offset;
  int bytes;
  uint64_t value;
};

constexpr TssValue kProtectedTss[] = {
    {"ESP0", 0x04, 4, kStackTop},   {"SS0", 0x08, 2, kDataSelector},
    {"CR3", 0x1C, 4, kTablesAt},    {"LDT", 0x60, 2, kProtectedLdtSelector},
    {"I/O map", 0x66, 2, 0x68},
};
constexpr TssValue kLongTss[] = {
    {"RSP0", 0x04, 8, kLongAlias + kStackTop},
    {"IST1", 0x24, 8, kLongAlias + kIst1Top},
    {"IST2", 0x2C, 8, kLongAlias + kIst2Top},
    {"I/O map", 0x66, 2, 0x68},
};

// One descriptor guest: its image and what its tables hold.
struct DescriptorGuest {
  const char* name;   // for test names
  const char* image;  // its file name among the built images
  bool long_mode;     // EFER.LMA
  uint64_t alias;     // where the first 4 MB (32 MB in long mode) are mapped again
  std::span<const TableEntry> gdt;  // every slot of the first CPU's GDT
  std::span<const TableEntry> idt;  // the gates; the other vectors are null
  std::span<const TssValue> tss;
  USHORT tss_selector;   // TR's
  USHORT ldt_selector;   // LDTR's
  USHORT dpl_selector;   // the descriptor that kSetDpl changes
  int gate_bytes;        // an IDT entry's size: 8, or 16 in long mode

  // The linear address at which the first CPU sees the physical address of a table.
  constexpr uint64_t Linear(uint64_t physical) const { return alias + physical; }
  // The tables' limits, as GDTR, IDTR, LDTR and TR hold them.
  constexpr uint32_t GdtLimit() const { return LimitOf(gdt); }
  constexpr uint32_t IdtLimit() const { return kIdtVectors * gate_bytes - 1; }
  static constexpr uint32_t LdtLimit() { return LimitOf(kLdt); }
  static constexpr uint32_t TssLimit() { return 0x67; }
};

constexpr DescriptorGuest kDescriptorGuests[] = {
    {"ProtectedMode", "protected.img", false, kProtectedAlias, kProtectedGdt, kProtectedIdt,
     kProtectedTss, kProtectedTssSelector, kProtectedLdtSelector, kProtectedData16Selector, 8},
    {"LongMode", "long.img", true, kLongAlias, kLongGdt, kLongIdt, kLongTss, kLongTssSelector,
     kLongLdtSelector, kLongData16Selector, 16},
};

// Names a guest in a test's messages.
inline void PrintTo(const DescriptorGuest& guest, std::ostream* out) { *out << guest.name; }

// Names a test of a guest by its mode (for INSTANTIATE_TEST_SUITE_P).
inline std::string DescriptorGuestName(const ::testing::TestParamInfo<DescriptorGuest>& info) {
  return info.param.name;
}

// The fields that a table's entry at number must decode to: the listed entry's, or a null
// entry of size_bytes when the table lists none there (the IDT's empty vectors).
DescriptorFields ExpectedEntry(std::span<const TableEntry> table, USHORT number, int size_bytes);

// True when two entries' fields are the same, every member.
bool SameFields(const DescriptorFields& a, const DescriptorFields& b);

// Every member of an entry's fields as text, for a test's messages.
std::string FieldsText(const DescriptorFields& fields);

// The options that boot guest: its image, 32 MB of RAM, cpus processors.
GuestOptions DescriptorGuestOptions(const DescriptorGuest& guest, int cpus = 1);

// Writes kSetDpl + dpl into the guest's command word and waits until the guest
// acknowledges it; false with the reason.
bool SendSetDpl(GuestMachine& machine, BYTE dpl, std::string* why);

// The hex digits of value, digits of them, as TssRows shows a field.
std::string HexDigits(uint64_t value, int digits);

// Stops the guest, writes its memory to path as a core whose segments are physical, and
// lets it run again; false with the reason.
bool SaveCore(GuestMachine& machine, const std::string& path, std::string* why);

// The guests that the tests of one suite share: each mode's booted once, with two CPUs,
// by the first test that asks for it, and stopped by Clear or when this goes.
class SharedDescriptorGuests {
 public:
  // The guest of guest's mode, booted and with both CPUs running; null with the reason
  // when it did not boot (the next call tries again).
  GuestMachine* Get(const DescriptorGuest& guest, std::string* why);
  // The directory of the guest of guest's mode, for a test's files; "" before Get.
  std::string Dir(const DescriptorGuest& guest) const;
  // Stops every guest.
  void Clear() { guests_.clear(); }

 private:
  struct Booted {
    TempDir dir;
    std::unique_ptr<GuestMachine> machine;
  };
  std::map<std::string, std::unique_ptr<Booted>> guests_;
};

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_DESCRIPTOR_GUEST_H

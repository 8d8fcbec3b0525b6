// Descriptor tables read as entries: the fields of one GDT, LDT or IDT entry decoded from
// its bytes, the entry as one row of text, and a TSS as rows of named fields. Everything
// here is a pure function of its arguments; nothing reads memory or keeps state.
//
// The formats are the processor's: segment and system descriptors of eight bytes, and in
// long mode system descriptors and gates of sixteen bytes whose upper eight bytes carry
// bits 63:32 of the base or offset and a type field of zero.
#ifndef QUANDREL_DISPLAY_DESCRIPTOR_ROWS_H
#define QUANDREL_DISPLAY_DESCRIPTOR_ROWS_H

#include <os2.h>

#include <string>
#include <vector>

// The table an entry is read from: the GDT and an LDT hold segments, system descriptors
// and gates alike; the IDT holds gates only.
enum class DescriptorTable { SEGMENTS, INTERRUPTS };

// What an entry is.
enum class DescriptorKind {
  NULL_ENTRY,       // eight bytes of zero
  CODE,
  DATA,
  LDT,
  TSS16_AVAILABLE,
  TSS16_BUSY,
  TSS32_AVAILABLE,
  TSS32_BUSY,
  TSS64_AVAILABLE,
  TSS64_BUSY,
  CALL_GATE16,
  CALL_GATE32,
  CALL_GATE64,
  INTERRUPT_GATE16,
  INTERRUPT_GATE32,
  INTERRUPT_GATE64,
  TRAP_GATE16,
  TRAP_GATE32,
  TRAP_GATE64,
  TASK_GATE,
  RESERVED,         // a type the table does not define in this mode (see typeNumber)
  UPPER_HALF,       // the upper eight bytes of a sixteen-byte descriptor
};

// An entry's fields. Fields that the kind does not have are zero.
struct DescriptorFields {
  DescriptorKind kind;
  int sizeBytes;      // what the entry takes in its table: 8 or 16
  BYTE typeNumber;    // the S bit and the type field, S as bit 4 (a reserved kind's number)
  ULONGLONG base;     // segments, LDT and TSS
  ULONG limit;        // the last offset: the limit field, scaled to 4 KB units by G
  USHORT selector;    // gates: the target's selector (a task gate's TSS)
  ULONGLONG offset;   // call, interrupt and trap gates: the target's offset
  BYTE paramCount;    // 16- and 32-bit call gates
  BYTE ist;           // 64-bit interrupt and trap gates: the stack table's index, 0 for none
  BYTE dpl;
  bool present;
  bool accessed;      // code and data
  bool readable;      // code: execute/read
  bool conforming;    // code
  bool writable;      // data: read/write
  bool expandDown;    // data
  bool defaultBig;    // D/B: code's default size, data's stack size and bound
  bool longCode;      // L
  bool available;     // AVL
  bool granular;      // G
  BYTE widthBits;     // code: 64 (L in long mode), 32 or 16 by D; data: 32 or 16 by B
};

// The fields of the entry whose bytes start at bytes, read from table in long mode
// (longMode nonzero: the CPU's EFER.LMA) or not. bytes holds 16 bytes: the entry's and, for
// an entry of 8, the next slot's, which are not read. A long-mode GDT or LDT slot of a
// system type 0 that is not all zero is the upper half of the descriptor before it; an IDT
// in long mode is read in entries of 16, whatever they hold.
DescriptorFields DecodeDescriptor(const BYTE bytes[16], DescriptorTable table, BOOL longMode);

// The cells a row of text takes at most: the client window's width.
constexpr int DESCRIPTOR_ROW_CELLS = 73;

// The entry as one row: the selector (4 hex digits, from a GDT or LDT) or the vector (2
// hex digits, from the IDT) and the fields in short form, e.g.
//   "0010 code64 x/r a  base 00000000 lim FFFFFFFF dpl0 p l g"
//   "0E   int64  0010:FFFFFFFF81A00B30 ist1 dpl0 p"
// "null", "reserved type 0D" and "(upper half)" for those kinds. Never longer than
// DESCRIPTOR_ROW_CELLS.
std::string DescriptorRowText(USHORT selectorOrVector, DescriptorTable table,
                              const DescriptorFields& fields);

// The entry's selector or vector alone, as DescriptorRowText begins with it, and what
// follows it when the entry's bytes are absent (a page not present in a linear space).
std::string AbsentDescriptorRowText(USHORT selectorOrVector, DescriptorTable table);

// The layouts of a task-state segment.
enum class TssLayout { TSS16, TSS32, TSS64 };

// The layout of a TSS whose byte limit is limit: the 64-bit one in long mode; otherwise the
// 16-bit one when the segment is too short for a 32-bit TSS (limit below 0x67), else the
// 32-bit one.
TssLayout TssLayoutFor(ULONG limit, BOOL longMode);

// The TSS whose first sizeBytes bytes are at bytes as rows of one or two named fields,
// each row starting with the offset of its first field: the 16-bit layout (LINK, SP0-2 and
// SS0-2, IP, FLAGS, AX to DI, ES, CS, SS, DS, the LDT selector), the 32-bit one (LINK, ESP0-2
// and SS0-2, CR3, EIP, EFLAGS, the general and segment registers, the LDT selector, the trap
// bit and the I/O map base) or the 64-bit one (RSP0-2, IST1-7, the I/O map base). A row
// whose fields lie beyond sizeBytes is left out.
std::vector<std::string> TssRows(const BYTE* bytes, int sizeBytes, TssLayout layout);

#endif  // QUANDREL_DISPLAY_DESCRIPTOR_ROWS_H

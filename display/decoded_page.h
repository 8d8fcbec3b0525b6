// The decoded page: the dump page's rows showing a descriptor table's entries, one row per
// entry, or a task-state segment's named fields, instead of hex bytes. Each row is its
// address in the address column, a bar, and the row's text (DescriptorRowText, or a TSS row)
// padded with blanks to the page's width; text past the page's width is cut.
//
// The rows are a pure function of the bytes (DecodedRows); RefreshDecodedPage writes them
// into the page, only the rows that changed, and marks the rows whose bytes changed as
// RefreshPageBytes marks bytes. The steps of a decoded page move by entries
// (EntriesForStep, EntryStepBytes).
#ifndef QUANDREL_DISPLAY_DECODED_PAGE_H
#define QUANDREL_DISPLAY_DECODED_PAGE_H

#include <os2.h>

#include <string>
#include <vector>

#include "device/memory_device.h"
#include "display/descriptor_rows.h"
#include "display/dump_page.h"

// What the page shows: the hex page (NONE), or the bytes read as entries of a GDT, an IDT
// or an LDT, or as a TSS.
enum class DecodedReading : USHORT { NONE, GDT, IDT, LDT, TSS };

// How the page is read.
struct DecodedView {
  DecodedReading reading;
  // Nonzero when the table is one that a register of the chosen CPU points at, whose bytes
  // are base to base + limit; zero for a reading the user chose where no table is (Ctrl+D's
  // cycle), which numbers its entries from base, the address it was chosen at.
  USHORT fromRegister;
  ULONGLONG base;
  ULONG limit;
  // Nonzero when the entries are read in long mode (the chosen CPU's EFER.LMA).
  USHORT longMode;
  bool operator==(const DecodedView&) const = default;
};

// The hex page.
constexpr DecodedView HEX_VIEW = {DecodedReading::NONE, 0, 0, 0, 0};

// The bytes a decoded page reads from its address on: 16 entries of up to 16 bytes, and
// the 16 bytes the last entry's decoder is given.
constexpr int DECODED_READ_BYTES = PAGE_ROWS * 16 + 16;

// What the title's view slot says of a reading: "GDT decoded", "IDT decoded", "LDT
// decoded", "TSS decoded"; "" for the hex page.
PCSZ DecodedTitleText(DecodedReading reading);

// The table whose entries a reading reads: the IDT's gates or the segments of a GDT or
// LDT. (A TSS has no entries.)
DescriptorTable TableOfReading(DecodedReading reading);

// One row of a decoded page.
struct DecodedRow {
  PhysAddr address;    // of the row's first byte
  int offset;          // of its first byte from the page's first
  int sizeBytes;       // the bytes it shows: its entry's, or its TSS fields' to the next row's
  std::string text;    // after the address column and the bar
  bool operator==(const DecodedRow&) const = default;
};

// The rows of a page read as view says, whose DECODED_READ_BYTES bytes are at bytes from
// address on, absent[i] nonzero where the memory does not hold byte i.
//   A table: PAGE_ROWS entries from address, each as DecodeDescriptor sizes it (an IDT's in
//   long mode 16 bytes, a long-mode GDT's or LDT's system descriptors 16, all else 8),
//   numbered by its offset from view.base (a GDT's or LDT's selector, wrapped to 16 bits) or
//   its index from it (an IDT's vector, wrapped to 8 bits); an entry with a byte absent is
//   AbsentDescriptorRowText, 8 bytes (16 in a long-mode IDT).
//   A TSS: TssRows of the bytes from address, in the layout TssLayoutFor gives its limit,
//   over the bytes of the TSS from address on (none past base + limit); each row's address
//   is address plus the offset it starts with, and a row with a byte absent keeps its
//   offset and says "-- not present --". Fewer rows than PAGE_ROWS may come back.
std::vector<DecodedRow> DecodedRows(const BYTE* bytes, const BYTE* absent, PhysAddr address,
                                    const DecodedView& view);

// Writes the rows of the page read as view from the memory behind source, at address, into
// page: a row's cells (address, bar, text, blanks) only when they changed since the last
// call or force is nonzero, every row past the last blank. With marks on
// (pageCache.marksOn), a row whose bytes changed since the last call, at the same address
// and in the same view and not forced, is marked for MARK_TICKS calls (NextMarkTicks):
// MARK_ATTRIBUTE on its text's cells, PAGE_ATTRIBUTE again after. Absent bytes are asked
// for when pageCache.showAbsent is set. When source does not resolve to
// DECODED_READ_BYTES bytes the page is left as it is.
void RefreshDecodedPage(DumpPage page, FARPTR source, PhysAddr address, const DecodedView& view,
                        USHORT force);

// Lays the whole page out empty again (RenderPageLayout) and ends the marks of both the hex
// and the decoded page, for a change between them; the caller draws the new page.
void LayOutPageAfresh(DumpPage page);

// The entries a step of the hex page by delta bytes moves a decoded page: 1 for the arrows
// (1 and 0x10), 16 for the page keys (0x100), 256 for Home and End (0x1000), negative
// backwards; 0 for any other delta.
LONG EntriesForStep(LONG delta);

// The bytes that entries entries (negative: back) of table span from the view address, read
// in long mode or not. Forward, after is the bytes from the view address on (afterBytes of
// them, 16 more than the entries can take): each entry as DecodeDescriptor sizes it.
// Back, before is the beforeBytes bytes that end at the view address: each step back
// takes 16 when the slot 16 bytes back decodes as an entry of 16 (the two halves of a
// long-mode system descriptor, or a long-mode gate), else 8; past the bytes given, 8 a
// step. The sum is positive.
ULONG EntryStepBytes(const BYTE* before, int beforeBytes, const BYTE* after, int afterBytes,
                     LONG entries, DescriptorTable table, BOOL longMode);

#endif  // QUANDREL_DISPLAY_DECODED_PAGE_H

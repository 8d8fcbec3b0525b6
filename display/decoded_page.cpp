// The decoded page's rows, their refresh and the steps by entries.
#include "display/decoded_page.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// What the decoded page keeps from one refresh to the next.
struct DecodedCache {
  std::array<std::string, PAGE_ROWS> cells;         // each row's characters as drawn
  std::array<std::vector<BYTE>, PAGE_ROWS> bytes;   // each row's bytes when last read
  std::array<BYTE, PAGE_ROWS> markTicks;            // each row's mark, 0 for none
  PhysAddr address;
  DecodedView view;
};

DecodedCache decodedCache = {};

// The upper-case hex digits of value, the low digits of them.
std::string HexDigitsOf(ULONGLONG value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// True when any of count bytes from absent is set.
bool AnyAbsent(const BYTE* absent, int count) {
  return std::any_of(absent, absent + count, [](BYTE a) { return a != 0; });
}

// The bytes of an entry whose bytes are absent, and of every entry of a long-mode IDT.
int PlainEntryBytes(DescriptorTable table, BOOL longMode) {
  return longMode && table == DescriptorTable::INTERRUPTS ? 16 : 8;
}

// The number a table's entry at address shows: its selector or its vector from base.
USHORT EntryNumberAt(PhysAddr address, const DecodedView& view, DescriptorTable table) {
  const ULONGLONG offset = address - view.base;
  if (table == DescriptorTable::SEGMENTS) return static_cast<USHORT>(offset & 0xFFFF);
  return static_cast<USHORT>((offset / PlainEntryBytes(table, view.longMode)) & 0xFF);
}

// The rows of a table's entries.
std::vector<DecodedRow> EntryRows(const BYTE* bytes, const BYTE* absent, PhysAddr address,
                                  const DecodedView& view) {
  const DescriptorTable table = TableOfReading(view.reading);
  std::vector<DecodedRow> rows;
  int offset = 0;
  for (int r = 0; r < PAGE_ROWS; ++r) {
    const PhysAddr at = address + static_cast<PhysAddr>(offset);
    const USHORT number = EntryNumberAt(at, view, table);
    const DescriptorFields fields = DecodeDescriptor(bytes + offset, table, view.longMode);
    DecodedRow row = {at, offset, fields.sizeBytes, DescriptorRowText(number, table, fields)};
    if (AnyAbsent(absent + offset, fields.sizeBytes)) {
      row.sizeBytes = PlainEntryBytes(table, view.longMode);
      row.text = AbsentDescriptorRowText(number, table);
    }
    rows.push_back(row);
    offset += row.sizeBytes;
  }
  return rows;
}

// The rows of a TSS, each sized to the next row's offset (the last to the TSS's end).
std::vector<DecodedRow> TssPageRows(const BYTE* bytes, const BYTE* absent, PhysAddr address,
                                    const DecodedView& view) {
  const ULONGLONG end = view.base + view.limit + 1;
  const int sizeBytes =
      address < end ? static_cast<int>(std::min<ULONGLONG>(end - address, DECODED_READ_BYTES))
                    : 0;
  const TssLayout layout = TssLayoutFor(view.limit, view.longMode);
  const std::vector<std::string> texts = TssRows(bytes, sizeBytes, layout);
  std::vector<DecodedRow> rows;
  for (size_t i = 0; i < texts.size() && i < PAGE_ROWS; ++i) {
    // Each TSS row starts with its offset in 4 hex digits.
    const int offset = static_cast<int>(std::strtol(texts[i].substr(0, 4).c_str(), nullptr, 16));
    rows.push_back({address + static_cast<PhysAddr>(offset), offset, 0, texts[i]});
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const int next = i + 1 < rows.size() ? rows[i + 1].offset : sizeBytes;
    rows[i].sizeBytes = next - rows[i].offset;
    if (AnyAbsent(absent + rows[i].offset, rows[i].sizeBytes)) {
      rows[i].text = rows[i].text.substr(0, 4) + " -- not present --";
    }
  }
  return rows;
}

// The characters of a page row: the address, the bar, the text padded or cut to the width.
std::string RowCells(const DecodedRow* row) {
  const size_t digits = static_cast<size_t>(pageLayout.digits);
  const size_t cols = static_cast<size_t>(pageLayout.cols);
  std::string cells = row ? HexDigitsOf(row->address, pageLayout.digits) : std::string(digits, ' ');
  cells += '\xB3';
  if (row) cells += row->text.substr(0, cols - cells.size());
  cells.resize(cols, ' ');
  return cells;
}

// Writes a row's characters into the page.
void WriteRowCells(DumpPage page, int row, const std::string& cells) {
  BYTE* cell = page + 2 * pageLayout.cols * row;
  for (size_t c = 0; c < cells.size(); ++c) cell[2 * c] = static_cast<BYTE>(cells[c]);
}

// Gives the text cells of a row (after the bar) the mark's attribute or the page's.
void WriteRowMark(DumpPage page, int row, USHORT marked) {
  const BYTE attribute = marked ? MARK_ATTRIBUTE : PAGE_ATTRIBUTE;
  BYTE* cell = page + 2 * pageLayout.cols * row;
  for (int c = pageLayout.digits + 1; c < pageLayout.cols; ++c) cell[2 * c + 1] = attribute;
}

}  // namespace

PCSZ DecodedTitleText(DecodedReading reading) {
  switch (reading) {
    case DecodedReading::NONE:
      return "";
    case DecodedReading::GDT:
      return "GDT decoded";
    case DecodedReading::IDT:
      return "IDT decoded";
    case DecodedReading::LDT:
      return "LDT decoded";
    case DecodedReading::TSS:
      return "TSS decoded";
  }
  return "";
}

DescriptorTable TableOfReading(DecodedReading reading) {
  return reading == DecodedReading::IDT ? DescriptorTable::INTERRUPTS : DescriptorTable::SEGMENTS;
}

// A TSS is read by its fields, every other reading by its entries.
std::vector<DecodedRow> DecodedRows(const BYTE* bytes, const BYTE* absent, PhysAddr address,
                                    const DecodedView& view) {
  if (view.reading == DecodedReading::TSS) return TssPageRows(bytes, absent, address, view);
  return EntryRows(bytes, absent, address, view);
}

// Reads the bytes once, then compares row by row with what the page shows.
void RefreshDecodedPage(DumpPage page, FARPTR source, PhysAddr address, const DecodedView& view,
                        USHORT force) {
  const volatile BYTE* live = ResolveFarPtr(source, DECODED_READ_BYTES);
  if (!page || !live) return;
  BYTE bytes[DECODED_READ_BYTES];
  std::copy(live, live + DECODED_READ_BYTES, bytes);
  BYTE absent[DECODED_READ_BYTES] = {};
  if (pageCache.showAbsent) FindAbsentBytes(source, address, absent, DECODED_READ_BYTES);
  const std::vector<DecodedRow> rows = DecodedRows(bytes, absent, address, view);
  const USHORT same = !force && address == decodedCache.address && view == decodedCache.view;
  decodedCache.address = address;
  decodedCache.view = view;
  for (int r = 0; r < PAGE_ROWS; ++r) {
    const DecodedRow* row = r < static_cast<int>(rows.size()) ? &rows[r] : nullptr;
    const std::string cells = RowCells(row);
    if (force || cells != decodedCache.cells[r]) WriteRowCells(page, r, cells);
    decodedCache.cells[r] = cells;
    std::vector<BYTE> held;
    if (row) held.assign(bytes + row->offset, bytes + row->offset + row->sizeBytes);
    const bool present = row && !AnyAbsent(absent + row->offset, row->sizeBytes);
    const USHORT changed = present && held != decodedCache.bytes[r];
    decodedCache.bytes[r] = held;
    if (!pageCache.marksOn) continue;
    const BYTE ticks = NextMarkTicks(decodedCache.markTicks[r], changed, same);
    if ((ticks != 0) != (decodedCache.markTicks[r] != 0)) WriteRowMark(page, r, ticks);
    decodedCache.markTicks[r] = ticks;
  }
}

// Every mark ends with the attributes the layout writes.
void LayOutPageAfresh(DumpPage page) {
  RenderPageLayout(page, static_cast<USHORT>(pageLayout.bufLen));
  decodedCache.markTicks.fill(0);
}

// The decision table of the steps.
LONG EntriesForStep(LONG delta) {
  struct Step {
    LONG bytes;
    LONG entries;
  };
  static constexpr Step kSteps[] = {{1, 1}, {0x10, 1}, {0x100, 16}, {0x1000, 256}};
  for (const Step& step : kSteps) {
    if (delta == step.bytes) return step.entries;
    if (delta == -step.bytes) return -step.entries;
  }
  return 0;
}

// Forward each entry's own size; back the size of the entry that ends where the step is.
ULONG EntryStepBytes(const BYTE* before, int beforeBytes, const BYTE* after, int afterBytes,
                     LONG entries, DescriptorTable table, BOOL longMode) {
  ULONG bytes = 0;
  for (LONG i = 0; i < entries; ++i) {
    const int offset = static_cast<int>(bytes);
    const bool given = offset + 16 <= afterBytes;
    bytes += given ? static_cast<ULONG>(DecodeDescriptor(after + offset, table, longMode).sizeBytes)
                   : 8;
  }
  for (LONG i = 0; i > entries; --i) {
    const int left = beforeBytes - static_cast<int>(bytes);
    const bool wide =
        left >= 16 && DecodeDescriptor(before + left - 16, table, longMode).sizeBytes == 16;
    bytes += wide ? 16 : 8;
  }
  return bytes;
}

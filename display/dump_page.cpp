// The dump page's layout and the writes that keep it current.
#include "display/dump_page.h"

#include <algorithm>
#include <iterator>

namespace {

// The character byte of cell (row, col).
BYTE* CharCell(DumpPage page, int row, int col) {
  return page + 2 * (pageLayout.cols * row + col);
}

// The character of the empty row at col: the 8-digit row, moved right by the digits past 8.
CHAR TemplateChar(int col) {
  const int extra = pageLayout.digits - MIN_ADDRESS_DIGITS;
  return col < extra ? ' ' : ROW_TEMPLATE[col - extra];
}

// The hex digit of a nibble, upper case.
CHAR HexDigit(int nibble) {
  return static_cast<CHAR>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// Gives byte j of row the attribute in its hex pair and character.
void WriteCellAttribute(DumpPage page, int row, int j, BYTE attribute) {
  CharCell(page, row, pageLayout.hexCol + 3 * j)[1] = attribute;
  CharCell(page, row, pageLayout.hexCol + 3 * j + 1)[1] = attribute;
  CharCell(page, row, pageLayout.charCol + j)[1] = attribute;
}

// The bytes of a 4 KB page: absent bytes come in whole pages.
constexpr ULONGLONG kPageBytes = 0x1000;

}  // namespace

// Asks once per absent run or held page.
void FindAbsentBytes(FARPTR source, PhysAddr address, BYTE* absent, int count) {
  const ULONGLONG total = static_cast<ULONGLONG>(count);
  ULONGLONG p = 0;
  while (p < total) {
    BYTE fill = 0xFF;
    const FARPTR at = MAKEP(SELECTOROF(source), static_cast<USHORT>(OFFSETOF(source) + p));
    const ULONGLONG span = UnheldSpan(at, &fill);
    if (span != 0 && fill == 0xFF) {
      const ULONGLONG end = span < total - p ? p + span : total;
      std::fill(absent + p, absent + end, BYTE{1});
      p = end;
    } else {
      p += kPageBytes - ((address + p) & (kPageBytes - 1));
    }
  }
}

const CHAR ROW_TEMPLATE[PAGE_COLS] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\xB3',                               // 0-8
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // 9-24
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\xFA',                                    // 25-32
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // 33-48
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\xB3',                                    // 49-56
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // 57-72
};

constexpr PageCache INITIAL_PAGE_CACHE = {{}, 1, 0, {}, 0, 0, 0, {}, {}};
PageCache pageCache = INITIAL_PAGE_CACHE;
PageLayout pageLayout = INITIAL_PAGE_LAYOUT;

// Counts the last address's digits past the eighth.
int AddressDigitsFor(PhysAddr lastAddress) {
  int digits = MIN_ADDRESS_DIGITS;
  while (digits < MAX_ADDRESS_DIGITS && (lastAddress >> (4 * digits)) != 0) ++digits;
  return digits;
}

// Two digits per byte, made by hand: the page uses no formatting routine.
HexDigits HexPair(BYTE value) { return {HexDigit(value >> 4), HexDigit(value & 0x0F)}; }

// Lays out the empty page: attributes first, then the template in every row.
void RenderPageLayout(DumpPage page, USHORT length) {
  if (!page) return;
  for (int offset = 1; offset < length; offset += 2) page[offset] = PAGE_ATTRIBUTE;
  std::fill(std::begin(pageCache.markTicks), std::end(pageCache.markTicks), BYTE{0});
  std::fill(std::begin(pageCache.differs), std::end(pageCache.differs), BYTE{0});
  if (length < pageLayout.bufLen) return;
  for (int row = 0; row < PAGE_ROWS; ++row) {
    for (int col = 0; col < pageLayout.cols; ++col) {
      *CharCell(page, row, col) = static_cast<BYTE>(TemplateChar(col));
    }
  }
}

// Writes the 16 row addresses, each the exact address of its row's first byte in the
// column's digits: near the top of an 8-digit space the row after FFFFFFF0 reads 00000000,
// as a 32-bit mapping shows the bytes at 0 there.
void RenderAddressColumn(DumpPage page, PhysAddr start) {
  pageCache.drawnAddress = start;
  if (!page) return;
  const int digits = pageLayout.digits;
  for (int row = 0; row < PAGE_ROWS; ++row) {
    PhysAddr address = start + static_cast<PhysAddr>(BYTES_PER_ROW * row);
    for (int i = 0; i < digits; ++i) {
      const int nibble = static_cast<int>((address >> (4 * (digits - 1 - i))) & 0xF);
      *CharCell(page, row, ADDRESS_COL + i) = static_cast<BYTE>(HexDigit(nibble));
    }
  }
}

// Brings the page's bytes up to date, writing only the positions whose byte changed, and
// the attributes of the positions whose mark or difference begins or ends.
void RefreshPageBytes(DumpPage page, FARPTR source, USHORT force,
                      const ReferenceBytes* reference) {
  if (force) pageCache.forcePending = 1;
  // Live memory: each byte is read exactly once, so its pair, character and cache agree.
  const volatile BYTE* bytes = ResolveFarPtr(source, PAGE_BYTES);
  if (!page || !bytes) return;
  // Marks compare with the page as the last refresh left it, at the same address.
  USHORT sameAddress =
      !pageCache.forcePending && pageCache.drawnAddress == pageCache.bytesAddress;
  pageCache.bytesAddress = pageCache.drawnAddress;
  BYTE absent[PAGE_BYTES] = {};
  if (pageCache.showAbsent) FindAbsentBytes(source, pageCache.drawnAddress, absent, PAGE_BYTES);
  for (int row = 0; row < PAGE_ROWS; ++row) {
    for (int j = 0; j < BYTES_PER_ROW; ++j) {
      int p = BYTES_PER_ROW * row + j;
      BYTE b = bytes[p];
      USHORT changed = b != pageCache.bytes[p] || absent[p] != pageCache.absent[p];
      if (changed || pageCache.forcePending) {
        pageCache.bytes[p] = b;
        pageCache.absent[p] = absent[p];
        HexDigits pair = absent[p] ? HexDigits{'-', '-'} : HexPair(b);
        *CharCell(page, row, pageLayout.hexCol + 3 * j) = static_cast<BYTE>(pair.high);
        *CharCell(page, row, pageLayout.hexCol + 3 * j + 1) = static_cast<BYTE>(pair.low);
        *CharCell(page, row, pageLayout.charCol + j) = absent[p] ? ' ' : b;
      }
      const BYTE ticks =
          pageCache.marksOn
              ? NextMarkTicks(pageCache.markTicks[p], changed && !absent[p], sameAddress)
              : BYTE{0};
      const BYTE differs = reference && reference->compared[p] && !absent[p] &&
                           b != reference->bytes[p];
      const BYTE attribute = CellAttribute(ticks, differs);
      if (attribute != CellAttribute(pageCache.markTicks[p], pageCache.differs[p])) {
        WriteCellAttribute(page, row, j, attribute);
      }
      pageCache.markTicks[p] = ticks;
      pageCache.differs[p] = differs;
    }
  }
  pageCache.forcePending = 0;
}

// The decision table of a position's attribute.
BYTE CellAttribute(BYTE markTicks, USHORT differs) {
  if (differs) return markTicks ? DIFF_MARK_ATTRIBUTE : DIFF_ATTRIBUTE;
  return markTicks ? MARK_ATTRIBUTE : PAGE_ATTRIBUTE;
}

// A change starts the count anew; a move ends it; otherwise it runs down to 0.
BYTE NextMarkTicks(BYTE ticks, USHORT changed, USHORT sameAddress) {
  if (!sameAddress) return 0;
  if (changed) return MARK_TICKS;
  return ticks ? static_cast<BYTE>(ticks - 1) : 0;
}

// Only the exact text "1" turns marks on.
USHORT MarksOnFor(PCSZ value) { return value && value[0] == '1' && value[1] == '\0'; }

// Asks the platform for the variable once; unset counts as off.
void ReadMarksSetting() {
  PSZ value = nullptr;
  if (DosScanEnv("QUANDREL_MARKS", &value) != NO_ERROR) value = nullptr;
  pageCache.marksOn = MarksOnFor(value);
}

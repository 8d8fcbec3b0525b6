// The dump page: the character-cell image of 256 bytes of memory, one row per 16 bytes,
// each row holding its address, the bytes as hex pairs and the bytes as characters. A
// space whose addresses fit in 8 digits has a page of 16 x 73 cells; a larger space's
// address column has a cell more for each digit more (pageLayout).
//
// A page is row-major with 2 bytes per cell, the character byte (a code page glyph; all
// 256 values are glyphs) then the attribute byte. Cell (r, c) starts at byte
// 2 * (pageLayout.cols * r + c). The functions here only receive the page's address and
// never own it; a null page is left alone.
#ifndef QUANDREL_DISPLAY_DUMP_PAGE_H
#define QUANDREL_DISPLAY_DUMP_PAGE_H

#include <os2.h>

#include "device/memory_device.h"

typedef PBYTE DumpPage;

constexpr int PAGE_ROWS = 16;
constexpr int PAGE_COLS = 73;
constexpr int BYTES_PER_ROW = 16;
constexpr int PAGE_BYTES = PAGE_ROWS * BYTES_PER_ROW;  // bytes of memory on a page
constexpr int PAGE_BUF_LEN = PAGE_ROWS * PAGE_COLS * 2;  // bytes of the cell image

// Black on bright white; bit 7 is a bright background, never blinking.
constexpr BYTE PAGE_ATTRIBUTE = 0xF0;
// A changed byte's hex pair and character while it is marked: black on bright yellow.
constexpr BYTE MARK_ATTRIBUTE = 0xE0;
// The refreshes a change stays marked for: the one that finds it and the 7 after it.
constexpr BYTE MARK_TICKS = 8;
// A byte that differs from the reference's byte at its address: light grey on red.
constexpr BYTE DIFF_ATTRIBUTE = 0x47;
// A byte that differs from the reference and has just changed: bright yellow on red, the
// yellow of a change on the red of a difference.
constexpr BYTE DIFF_MARK_ATTRIBUTE = 0x4E;

// The digits of the address column: 8 for every space whose last address fits in them,
// and as many as the last address has beyond (9 up to 64 GB, 13 for the largest physical
// space, 16 for a 64-bit linear space).
constexpr int MIN_ADDRESS_DIGITS = 8;
constexpr int MAX_ADDRESS_DIGITS = 16;

// The digits of the address column of a space whose last address is lastAddress.
int AddressDigitsFor(PhysAddr lastAddress);

// First column of a row's address (8 digits), of byte j's hex pair (HEX_COL + 3j) and of
// byte j's character (CHAR_COL + j), on a page of 8-digit addresses.
constexpr int ADDRESS_COL = 0;
constexpr int HEX_COL = 9;
constexpr int CHAR_COL = 57;

// The empty row of a page of 8-digit addresses: bars at columns 8 and 56, a middle dot at
// 32, spaces elsewhere.
extern const CHAR ROW_TEMPLATE[PAGE_COLS];

// The columns of a page whose address column has digits digits: the row of 8-digit
// addresses with the rest moved right by the digits past 8.
struct PageLayout {
  int digits;   // of the address column, from ADDRESS_COL
  int cols;     // cells of a row
  int hexCol;   // byte j's hex pair is at hexCol + 3j
  int charCol;  // byte j's character is at charCol + j
  int bufLen;   // bytes of the cell image
};

// The layout of a page whose address column has digits digits.
constexpr PageLayout PageLayoutFor(int digits) {
  const int extra = digits - MIN_ADDRESS_DIGITS;
  return {digits, PAGE_COLS + extra, HEX_COL + extra, CHAR_COL + extra,
          PAGE_ROWS * (PAGE_COLS + extra) * 2};
}

// The layout of a page of 8-digit addresses, the page's before the text-cell window sets
// its own.
constexpr PageLayout INITIAL_PAGE_LAYOUT = PageLayoutFor(MIN_ADDRESS_DIGITS);

// The layout of the page that the functions here write, for the whole run.
extern PageLayout pageLayout;

// What the page keeps from one refresh to the next.
struct PageCache {
  // The positions' bytes as the page shows them, indexed by page position 16 * r + j (not
  // by address); never cleared.
  BYTE bytes[PAGE_BYTES];
  // Set by a forcing refresh: the next refresh that reads the bytes draws every position.
  USHORT forcePending;
  // Nonzero when changes are marked (ReadMarksSetting).
  USHORT marksOn;
  // The refreshes each position stays marked for, by page position; 0 is plain.
  BYTE markTicks[PAGE_BYTES];
  // The address that RenderAddressColumn wrote last, and the one it had written when the
  // bytes were last read.
  PhysAddr drawnAddress;
  PhysAddr bytesAddress;
  // Nonzero while absent bytes are drawn as such (a linear view): a byte that the memory
  // does not hold, with fill 0xFF (its page not present), is drawn as "--" and a blank.
  USHORT showAbsent;
  // The positions drawn as absent, by page position.
  BYTE absent[PAGE_BYTES];
  // The positions drawn as differing from the reference, by page position.
  BYTE differs[PAGE_BYTES];
};

// The cache at start: all bytes zero, a force pending, marks off, nothing marked, both
// addresses 0, absent bytes not shown and none drawn, nothing drawn as differing.
extern const PageCache INITIAL_PAGE_CACHE;

// The page's cache for the whole run, INITIAL_PAGE_CACHE at start.
extern PageCache pageCache;

// The two upper-case hex digits of a byte.
struct HexDigits {
  CHAR high;
  CHAR low;
};

// Converts a byte to its two hex digits, high nibble first, always upper case.
HexDigits HexPair(BYTE value);

// Sets every attribute byte below length to PAGE_ATTRIBUTE, then writes the empty row
// (ROW_TEMPLATE, after the digits past 8 of a wider address column) into the characters of
// each row (only when length covers the whole page). The page's marks and differences end
// with it: pageCache says no position is marked or differs.
void RenderPageLayout(DumpPage page, USHORT length);

// Writes the address start + 16 * r, its low pageLayout.digits hex digits, into the
// address column of each row r; characters only. Remembers start as
// pageCache.drawnAddress (also for a null page).
void RenderAddressColumn(DumpPage page, PhysAddr start);

// The reference's bytes behind the page's positions, by page position: compared[p] is 1
// where position p has a byte of the reference to compare with (0 where no physical byte
// lies behind it, in a linear view), and then bytes[p] is that byte.
struct ReferenceBytes {
  BYTE bytes[PAGE_BYTES];
  BYTE compared[PAGE_BYTES];
};

// Reads the 256 bytes behind source once each and rewrites the hex pair and the character
// of every position whose byte differs from pageCache.bytes, or of every position when
// force is nonzero or a force is pending. When source does not resolve to 256 readable
// bytes the page is left as it is and a pending force stays pending.
//
// With pageCache.showAbsent set, the bytes the memory behind source does not hold with
// fill 0xFF (UnheldSpan, asked once at the first position and once more at each 4 KB
// boundary of the addresses drawn that the answers leave open) are drawn as "--" and a
// blank glyph; a position changes when its byte or its absence does.
//
// With marks on, each refresh also counts the marks: when the address column shows the
// address it showed at the last refresh (no force), a position whose byte changed is
// marked for MARK_TICKS refreshes, this one included, unless it is absent now; otherwise
// every mark ends. The
// attributes of a position's hex pair and character are written only when its mark
// begins or ends: MARK_ATTRIBUTE while marked, PAGE_ATTRIBUTE after.
//
// With a reference (non-null), a position differs when it is compared, not absent, and
// its byte is not the reference's; a position's attributes are those of CellAttribute for
// its mark and its difference, written only when they change. With marks off and no
// reference the attributes are never touched.
void RefreshPageBytes(DumpPage page, FARPTR source, USHORT force,
                      const ReferenceBytes* reference = nullptr);

// The attribute of a position's hex pair and character: marked is nonzero while its change
// is marked (refreshes left, MARK_TICKS down to 1), differs while its byte differs from the
// reference's. PAGE_ATTRIBUTE, MARK_ATTRIBUTE, DIFF_ATTRIBUTE or DIFF_MARK_ATTRIBUTE.
BYTE CellAttribute(BYTE markTicks, USHORT differs);

// Sets to 1 in absent[0..count) the bytes behind source, whose first is at address, that
// the memory does not hold with fill 0xFF (UnheldSpan, asked once at the first byte and
// once more at each 4 KB boundary of the addresses that the answers leave open); leaves
// the others as they are.
void FindAbsentBytes(FARPTR source, PhysAddr address, BYTE* absent, int count);

// The refreshes a position stays marked for after this refresh, from what it had left
// (ticks), whether its byte changed, and whether the page shows the same address as at
// the last refresh.
BYTE NextMarkTicks(BYTE ticks, USHORT changed, USHORT sameAddress);

// Nonzero for the value of QUANDREL_MARKS that turns marks on, "1"; value is null when
// the variable is unset. The platform's start-up refuses values other than 1, 0 and empty.
USHORT MarksOnFor(PCSZ value);

// Reads QUANDREL_MARKS through DosScanEnv into pageCache.marksOn.
void ReadMarksSetting();

#endif  // QUANDREL_DISPLAY_DUMP_PAGE_H

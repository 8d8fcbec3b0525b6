// The dump page: layout, row addresses, hex pairs and the refresh that rewrites only
// what changed.
#include "display/dump_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "fresh_program_state.h"
#include "os2/doscalls/selectors.h"

namespace {

using Page = std::array<BYTE, PAGE_BUF_LEN>;

// The characters of one row as text.
std::string RowText(const Page& page, int row) {
  std::string text;
  // A cell is two bytes, the character at the even offset and its attribute after it, hence the
  // factor 2.
  for (int col = 0; col < PAGE_COLS; ++col) text += static_cast<char>(page[2 * (PAGE_COLS * row + col)]);
  return text;
}

// The character offsets that differ between two pages.
std::vector<int> ChangedCells(const Page& before, const Page& after) {
  std::vector<int> cells;
  for (int i = 0; i < PAGE_BUF_LEN; ++i) {
    if (before[i] != after[i]) cells.push_back(i / 2);
  }
  return cells;
}

// The cell number of (row, col).
int Cell(int row, int col) { return PAGE_COLS * row + col; }

// A page whose character bytes are all 0x01: a refresh that writes a cell shows.
Page PoisonedCharacters(Page page) {
  for (int i = 0; i < PAGE_BUF_LEN; i += 2) page[i] = 0x01;
  return page;
}

// The tests share one 256-byte block of memory, a selector for it and a page already drawn from
// it. SetUp draws the layout, the addresses and then all bytes by force, so the page and pageCache
// both agree with the zeroed memory. A test then changes memory, refreshes and looks at which
// cells were written.
class RefreshTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override {
    memory.fill(0);
    // The second argument is the last valid offset, not the size: 255 for 256 bytes.
    sel = os2::SelAlloc(memory.data(), PAGE_BYTES - 1);
    source = MAKEP(sel, 0);
    RenderPageLayout(page.data(), PAGE_BUF_LEN);
    RenderAddressColumn(page.data(), 0);
    RefreshPageBytes(page.data(), source, 1);
  }
  void TearDown() override { os2::SelFreeAll(); }

  std::array<BYTE, PAGE_BYTES> memory;
  SEL sel = 0;
  FARPTR source = 0;
  Page page{};
};

TEST(DumpPage, LayoutSetsEveryAttributeAndTheTemplateInEveryRow) {
  Page page{};
  RenderPageLayout(page.data(), PAGE_BUF_LEN);
  for (int i = 1; i < PAGE_BUF_LEN; i += 2) ASSERT_EQ(page[i], PAGE_ATTRIBUTE) << "offset " << i;
  // The template is 8 address columns, a bar, 23 columns for eight hex pairs with seven blanks,
  // the middle separator, another 23, a bar and 16 characters: 73 columns in all.
  std::string empty = std::string(8, ' ') + "\xB3" + std::string(23, ' ') + "\xFA" +
                      std::string(23, ' ') + "\xB3" + std::string(16, ' ');
  for (int row = 0; row < PAGE_ROWS; ++row) EXPECT_EQ(RowText(page, row), empty) << "row " << row;
}

// The length given is 10 although the array has 20 bytes. Offsets 1, 3, 5, 7 and 9 receive the
// attribute; the even bytes and everything from offset 10 must stay zero, which would show a write
// past the given length.
TEST(DumpPage, LayoutOfAShortBufferSetsOnlyItsAttributes) {
  std::array<BYTE, 20> buffer{};
  RenderPageLayout(buffer.data(), 10);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(buffer[i], (i % 2 == 1 && i < 10) ? PAGE_ATTRIBUTE : 0) << "offset " << i;
  }
}

TEST(DumpPage, HexPairIsTwoUpperCaseDigits) {
  struct Row {
    BYTE value;
    const char* digits;
  } rows[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0A"}, {0x9F, "9F"},
              {0xA0, "A0"}, {0xFF, "FF"}, {0x5c, "5C"}, {0xb3, "B3"}};
  for (const Row& row : rows) {
    HexDigits pair = HexPair(row.value);
    EXPECT_EQ(std::string({pair.high, pair.low}), row.digits) << "value " << int(row.value);
  }
  // The table above names the digit borders; this loop compares all 256 values with what the
  // standard library prints.
  for (int v = 0; v < 256; ++v) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", v);
    HexDigits pair = HexPair(static_cast<BYTE>(v));
    EXPECT_EQ(std::string({pair.high, pair.low}), expected);
  }
}

// The last row lies 0xF0 above the first: 0x101 gives 0x1F1. Addresses are 32 bits wide and wrap,
// so 0xFFFFFFF8 + 0xF0 shows as 000000E8. Only the eight address columns may change.
TEST(DumpPage, AddressColumnShowsEachRowsExactAddress) {
  struct Row {
    PhysAddr start;
    const char* first;
    const char* last;
  } rows[] = {
      {0x0, "00000000", "000000F0"},
      {0xFFFF00, "00FFFF00", "00FFFFF0"},
      {0x101, "00000101", "000001F1"},
      {0xFA0000, "00FA0000", "00FA00F0"},
      {0xFFFFFFF8, "FFFFFFF8", "000000E8"},
  };
  for (const Row& row : rows) {
    Page page{};
    RenderPageLayout(page.data(), PAGE_BUF_LEN);
    Page before = page;
    RenderAddressColumn(page.data(), row.start);
    EXPECT_EQ(RowText(page, 0).substr(0, 8), row.first) << std::hex << row.start;
    EXPECT_EQ(RowText(page, 15).substr(0, 8), row.last) << std::hex << row.start;
    for (int cell : ChangedCells(before, page)) {
      EXPECT_LT(cell % PAGE_COLS, 8) << "cell " << cell;
    }
  }
}

TEST(DumpPage, TheAddressColumnHasTheDigitsOfTheSpacesLastAddress) {
  struct Row {
    PhysAddr last;
    int digits;
  } rows[] = {
      {0xFFFFFF, 8},       {0xFFFFFFFF, 8},          {0x100000000, 9},
      {0x3FFFFFFFF, 9},    {0xFFFFFFFFF, 9},         {0x1000000000, 10},
      {0xFFFFFFFFFF, 10},  {(PhysAddr{1} << 52) - 1, 13}, {PhysAddr{1} << 52, 14},
      {~PhysAddr{0}, 16},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AddressDigitsFor(row.last), row.digits) << std::hex << row.last;
  }
}

TEST(DumpPage, AWiderAddressColumnMovesTheRestOfTheRowRight) {
  struct Row {
    int digits;
    PageLayout layout;
  } rows[] = {
      {8, {8, 73, 9, 57, 2 * 16 * 73}},
      {9, {9, 74, 10, 58, 2 * 16 * 74}},
      {13, {13, 78, 14, 62, 2 * 16 * 78}},
  };
  for (const Row& row : rows) {
    const PageLayout layout = PageLayoutFor(row.digits);
    EXPECT_EQ(layout.digits, row.layout.digits);
    EXPECT_EQ(layout.cols, row.layout.cols) << row.digits;
    EXPECT_EQ(layout.hexCol, row.layout.hexCol) << row.digits;
    EXPECT_EQ(layout.charCol, row.layout.charCol) << row.digits;
    EXPECT_EQ(layout.bufLen, row.layout.bufLen) << row.digits;
  }
  EXPECT_EQ(INITIAL_PAGE_LAYOUT.cols, PAGE_COLS);
  EXPECT_EQ(INITIAL_PAGE_LAYOUT.bufLen, PAGE_BUF_LEN);
}

// A page of a wider address column: its rows as text.
class WidePageTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  // Lays out a page of digits digits with its addresses from start and 256 bytes of 0x41
  // on, and returns its rows.
  std::vector<std::string> Rows(int digits, PhysAddr start) {
    pageLayout = PageLayoutFor(digits);
    std::vector<BYTE> page(pageLayout.bufLen);
    std::array<BYTE, PAGE_BYTES> memory;
    for (int i = 0; i < PAGE_BYTES; ++i) memory[i] = static_cast<BYTE>(0x41 + i % 26);
    SEL sel = os2::SelAlloc(memory.data(), PAGE_BYTES - 1);
    RenderPageLayout(page.data(), static_cast<USHORT>(page.size()));
    RenderAddressColumn(page.data(), start);
    RefreshPageBytes(page.data(), MAKEP(sel, 0), 1);
    os2::SelFree(sel);
    std::vector<std::string> rows;
    for (int r = 0; r < PAGE_ROWS; ++r) {
      rows.emplace_back();
      for (int c = 0; c < pageLayout.cols; ++c) {
        rows.back() += static_cast<char>(page[2 * (pageLayout.cols * r + c)]);
      }
    }
    return rows;
  }
};

TEST_F(WidePageTest, EachRowShowsItsAddressInTheColumnsDigits) {
  struct Row {
    int digits;
    PhysAddr start;
    const char* first;
    const char* last;
  } rows[] = {
      {9, 0x0, "000000000", "0000000F0"},
      {9, 0xFFFFFFF0, "0FFFFFFF0", "1000000E0"},
      {9, 0x3FFFFFF00, "3FFFFFF00", "3FFFFFFF0"},
      {10, 0x123456789A, "123456789A", "123456798A"},
      {13, 0xFFFFFFFFFFF00, "FFFFFFFFFFF00", "FFFFFFFFFFFF0"},
      {13, 0xFFFFFFFFFFFF8, "FFFFFFFFFFFF8", "00000000000E8"},  // past 2^52: the low digits
  };
  for (const Row& row : rows) {
    const std::vector<std::string> text = Rows(row.digits, row.start);
    const std::string bar = "\xB3";
    EXPECT_EQ(text[0].substr(0, row.digits + 1), row.first + bar) << std::hex << row.start;
    EXPECT_EQ(text[15].substr(0, row.digits + 1), row.last + bar) << std::hex << row.start;
  }
}

TEST_F(WidePageTest, TheBytesAndTheirCharactersFollowTheWiderColumn) {
  const std::vector<std::string> text = Rows(9, 0x100000000);
  EXPECT_EQ(text[1],
            "100000010\xB3" "51 52 53 54 55 56 57 58\xFA" "59 5A 41 42 43 44 45 46\xB3"
            "QRSTUVWXYZABCDEF");
}

TEST_F(RefreshTest, ARowShowsItsPairsAndCharacters) {
  for (int j = 0; j < 16; ++j) memory[16 + j] = static_cast<BYTE>(0x41 + j);
  RenderAddressColumn(page.data(), 0);
  RefreshPageBytes(page.data(), source, 0);
  EXPECT_EQ(RowText(page, 1),
            "00000010\xB3" "41 42 43 44 45 46 47 48\xFA" "49 4A 4B 4C 4D 4E 4F 50\xB3"
            "ABCDEFGHIJKLMNOP");
}

// The template holds blanks, while a zero byte must appear as the digits 00 and as character 0.
// The forced refresh in SetUp has to write them although memory holds nothing but zeros. Columns 9
// to 55 are the hex pairs, and the characters start at 57.
TEST_F(RefreshTest, TheFirstForcedRefreshDrawsZeroBytesToo) {
  EXPECT_EQ(RowText(page, 0).substr(9, 47),
            "00 00 00 00 00 00 00 00\xFA" "00 00 00 00 00 00 00 00");
  EXPECT_EQ(RowText(page, 0).substr(57), std::string(16, '\0'));
}

TEST_F(RefreshTest, ControlBytesAppearAsThemselves) {
  const BYTE shown[] = {0x00, 0x0A, 0x0D, 0x1B, 0xFF, 0x07, 0x08, 0x7F};
  for (size_t i = 0; i < sizeof shown; ++i) memory[32 + i] = shown[i];
  RefreshPageBytes(page.data(), source, 0);
  for (size_t i = 0; i < sizeof shown; ++i) {
    EXPECT_EQ(page[2 * Cell(2, CHAR_COL + static_cast<int>(i))], shown[i]) << i;
  }
}

TEST_F(RefreshTest, AnUnforcedRefreshOfUnchangedMemoryWritesNoCell) {
  Page poisoned = PoisonedCharacters(page);
  page = poisoned;
  RefreshPageBytes(page.data(), source, 0);
  EXPECT_EQ(ChangedCells(poisoned, page), std::vector<int>{});
}

TEST_F(RefreshTest, AForcedRefreshWritesAllPositionsEvenWhenNothingChanged) {
  Page poisoned = PoisonedCharacters(page);
  page = poisoned;
  RefreshPageBytes(page.data(), source, 1);
  // Each of the 256 bytes owns two digit cells and one character cell, 768 in all; separators and
  // addresses are not rewritten.
  EXPECT_EQ(ChangedCells(poisoned, page).size(), 3u * PAGE_BYTES);
  page = poisoned;
  RefreshPageBytes(page.data(), source, 0);
  EXPECT_EQ(ChangedCells(poisoned, page), std::vector<int>{}) << "the force lasts one call";
}

TEST_F(RefreshTest, OneChangedByteRewritesExactlyItsThreeCells) {
  // The positions cover the first and last byte, both sides of the middle separator (7 and 8), the
  // step from row 0 to row 1 (15 and 16) and places further down.
  const int positions[] = {0, 7, 8, 15, 16, 0x87, 0xF0, 0xFF};
  for (int p : positions) {
    int r = p / 16, j = p % 16;
    memory[p] ^= 0x5A;
    Page poisoned = PoisonedCharacters(page);
    Page current = poisoned;
    RefreshPageBytes(current.data(), source, 0);
    // Three columns per pair hold across the middle too, since the separator stands where a blank
    // would. For 0x87, row 8 and byte 7, the digits are in columns 9 + 21 = 30 and 31 and the
    // character is in column 57 + 7 = 64.
    EXPECT_EQ(ChangedCells(poisoned, current),
              (std::vector<int>{Cell(r, HEX_COL + 3 * j), Cell(r, HEX_COL + 3 * j + 1),
                                Cell(r, CHAR_COL + j)}))
        << "position " << p;
    EXPECT_EQ(pageCache.bytes[p], memory[p]);
    for (int i = 1; i < PAGE_BUF_LEN; i += 2) ASSERT_EQ(current[i], PAGE_ATTRIBUTE);
    RefreshPageBytes(page.data(), source, 0);
  }
}

// The refresh compares bytes, not addresses: another selector with the same contents leaves each
// cell alone.
TEST_F(RefreshTest, AMoveOverEqualBytesNeedsNoWrite) {
  std::array<BYTE, PAGE_BYTES> other;
  other.fill(0);
  SEL moved = os2::SelAlloc(other.data(), PAGE_BYTES - 1);
  Page poisoned = PoisonedCharacters(page);
  page = poisoned;
  RefreshPageBytes(page.data(), MAKEP(moved, 0), 0);
  EXPECT_EQ(ChangedCells(poisoned, page), std::vector<int>{});
}

TEST_F(RefreshTest, AnUnresolvedSourceLeavesThePageAndKeepsAForcePending) {
  memory.fill(0x33);
  Page before = page;
  // Without its selector the source cannot be read. The refresh must then change nothing on the
  // page and remember the force, which also has to survive the unforced attempt with the 255-byte
  // selector below.
  os2::SelFree(sel);
  RefreshPageBytes(page.data(), source, 1);
  EXPECT_EQ(page, before);
  EXPECT_EQ(pageCache.forcePending, 1);
  // A source too short for 256 bytes does not resolve either.
  SEL small = os2::SelAlloc(memory.data(), PAGE_BYTES - 2);
  RefreshPageBytes(page.data(), MAKEP(small, 0), 0);
  EXPECT_EQ(page, before);
  // The force is served by the next refresh that can read: every position is drawn.
  memory.fill(0);
  SEL again = os2::SelAlloc(memory.data(), PAGE_BYTES - 1);
  Page poisoned = PoisonedCharacters(page);
  page = poisoned;
  RefreshPageBytes(page.data(), MAKEP(again, 0), 0);
  EXPECT_EQ(ChangedCells(poisoned, page).size(), 3u * PAGE_BYTES);
  EXPECT_EQ(pageCache.forcePending, 0);
}

// The refresh with marks on, over the same memory and page.
class MarksTest : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    pageCache.marksOn = 1;
  }
  // Changes the byte at position p and refreshes: the page before and after.
  struct Refresh {
    Page before;
    Page after;
  };
  Refresh RefreshAfterChanging(int p) {
    // Both hex digits of 0x5A are nonzero, so both digit cells and the character change each time.
    // A second call on the same position restores the old value, which is still a change against
    // the last refresh.
    memory[p] ^= 0x5A;
    return Refreshed();
  }
  Refresh Refreshed() {
    Page before = page;
    RefreshPageBytes(page.data(), source, 0);
    return {before, page};
  }
  // The positions that are marked; fails when a position's three cells disagree or show
  // an attribute that is neither the page's nor the mark's.
  std::vector<int> Marked() const {
    std::vector<int> marked;
    for (int p = 0; p < PAGE_BYTES; ++p) {
      int r = p / 16, j = p % 16;
      BYTE hexHigh = page[2 * Cell(r, HEX_COL + 3 * j) + 1];
      BYTE hexLow = page[2 * Cell(r, HEX_COL + 3 * j) + 3];
      BYTE character = page[2 * Cell(r, CHAR_COL + j) + 1];
      EXPECT_TRUE(hexHigh == hexLow && hexLow == character) << "position " << p;
      EXPECT_TRUE(character == PAGE_ATTRIBUTE || character == MARK_ATTRIBUTE) << "position " << p;
      if (character == MARK_ATTRIBUTE) marked.push_back(p);
    }
    return marked;
  }
};

// The byte offsets that differ between two pages.
std::vector<int> ChangedOffsets(const Page& before, const Page& after) {
  std::vector<int> offsets;
  for (int i = 0; i < PAGE_BUF_LEN; ++i) {
    if (before[i] != after[i]) offsets.push_back(i);
  }
  return offsets;
}

// The offsets of the three attribute bytes of position p.
std::vector<int> AttributeOffsets(int p) {
  int r = p / 16, j = p % 16;
  return {2 * Cell(r, HEX_COL + 3 * j) + 1, 2 * Cell(r, HEX_COL + 3 * j) + 3,
          2 * Cell(r, CHAR_COL + j) + 1};
}

TEST_F(MarksTest, AChangeIsMarkedForEightRefreshesAndOnlyItsBeginningAndEndAreWritten) {
  const int p = 0x47;
  Refresh first = RefreshAfterChanging(p);
  EXPECT_EQ(ChangedOffsets(first.before, first.after).size(), 6u) << "3 characters, 3 attributes";
  EXPECT_EQ(Marked(), std::vector<int>{p});
  // The refresh that found the change counts as the first, so MARK_TICKS - 1 more keep the mark
  // without writing anything. The one after them restores the three attributes, and then the page
  // is quiet again.
  for (int tick = 1; tick < MARK_TICKS; ++tick) {
    Refresh r = Refreshed();
    EXPECT_EQ(ChangedOffsets(r.before, r.after), std::vector<int>{}) << "refresh " << tick;
    EXPECT_EQ(Marked(), std::vector<int>{p}) << "refresh " << tick;
  }
  Refresh end = Refreshed();
  EXPECT_EQ(ChangedOffsets(end.before, end.after), AttributeOffsets(p));
  EXPECT_EQ(Marked(), std::vector<int>{});
  Refresh after = Refreshed();
  EXPECT_EQ(ChangedOffsets(after.before, after.after), std::vector<int>{});
}

TEST_F(MarksTest, AChangeDuringItsMarkStartsTheCountAnew) {
  RefreshAfterChanging(3);
  // Four quiet refreshes follow the first change, so the second arrives while the mark still
  // stands. The attributes are already right and only three characters are written, but the count
  // starts over in full.
  for (int tick = 1; tick < 5; ++tick) Refreshed();
  Refresh again = RefreshAfterChanging(3);
  EXPECT_EQ(ChangedOffsets(again.before, again.after).size(), 3u) << "its characters only";
  for (int tick = 1; tick < MARK_TICKS; ++tick) {
    Refreshed();
    EXPECT_EQ(Marked(), std::vector<int>{3}) << "refresh " << tick << " after the second change";
  }
  Refreshed();
  EXPECT_EQ(Marked(), std::vector<int>{});
}

TEST_F(MarksTest, AnotherAddressOrAForceEndsEveryMarkAndMarksNothing) {
  struct Row {
    const char* name;
    // Runs between two changes to the page. Going to another address and back counts as no move,
    // because no refresh happened in between. The force is given a source of 0 that cannot be
    // read, so it stays pending and is served by the refresh of the second change, which then
    // marks nothing.
    void (*between)(Page& shown);  // after the first change, before the second
    bool marked;                  // whether both changes show as marks
  };
  const Row rows[] = {
      {"nothing", [](Page&) {}, true},
      {"the same address drawn again", [](Page& shown) { RenderAddressColumn(shown.data(), 0); },
       true},
      {"another address", [](Page& shown) { RenderAddressColumn(shown.data(), 0x10); }, false},
      {"another address and back",
       [](Page& shown) {
         RenderAddressColumn(shown.data(), 0x10);
         RenderAddressColumn(shown.data(), 0);
       },
       true},
      {"a force", [](Page& shown) { RefreshPageBytes(shown.data(), 0, 1); }, false},
  };
  for (const Row& row : rows) {
    // Each row starts from address 0, and MARK_TICKS refreshes let the marks of the row before run
    // out.
    RenderAddressColumn(page.data(), 0);
    for (int tick = 0; tick < MARK_TICKS; ++tick) Refreshed();
    ASSERT_EQ(Marked(), std::vector<int>{}) << row.name;
    RefreshAfterChanging(0x10);
    row.between(page);
    RefreshAfterChanging(0x20);
    EXPECT_EQ(Marked(), row.marked ? (std::vector<int>{0x10, 0x20}) : std::vector<int>{})
        << row.name;
    // The refresh after a move counts again.
    RefreshAfterChanging(0x30);
    EXPECT_EQ(Marked(), row.marked ? (std::vector<int>{0x10, 0x20, 0x30}) : std::vector<int>{0x30})
        << row.name;
  }
}

TEST_F(RefreshTest, WithMarksOffNoAttributeIsEverWritten) {
  Page poisoned = page;
  // Here the attributes are spoiled instead of the characters. Plain refreshes, a new address and
  // a forced refresh must all leave them at 0x01.
  for (int i = 1; i < PAGE_BUF_LEN; i += 2) poisoned[i] = 0x01;
  page = poisoned;
  for (int tick = 0; tick < 3; ++tick) {
    memory[tick] ^= 0x5A;
    RefreshPageBytes(page.data(), source, 0);
  }
  RenderAddressColumn(page.data(), 0x10);
  RefreshPageBytes(page.data(), source, 1);
  for (int i = 1; i < PAGE_BUF_LEN; i += 2) ASSERT_EQ(page[i], 0x01) << "offset " << i;
}

TEST(DumpPage, CellAttributeOfEveryMarkAndDifference) {
  const struct {
    BYTE markTicks;
    USHORT differs;
    BYTE attribute;
  } rows[] = {
      {0, 0, PAGE_ATTRIBUTE},          {1, 0, MARK_ATTRIBUTE},
      {MARK_TICKS, 0, MARK_ATTRIBUTE}, {0, 1, DIFF_ATTRIBUTE},
      {1, 1, DIFF_MARK_ATTRIBUTE},     {MARK_TICKS, 1, DIFF_MARK_ATTRIBUTE},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CellAttribute(row.markTicks, row.differs), row.attribute)
        << "ticks " << int(row.markTicks) << " differs " << row.differs;
  }
  const BYTE all[] = {PAGE_ATTRIBUTE, MARK_ATTRIBUTE, DIFF_ATTRIBUTE, DIFF_MARK_ATTRIBUTE};
  for (BYTE a : all) {
    EXPECT_EQ(std::count(std::begin(all), std::end(all), a), 1) << "attribute " << int(a);
  }
}

// The refresh against a reference, over the same memory and page: the reference equals the
// memory and is compared everywhere until a test says otherwise.
class DifferencesTest : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    for (int p = 0; p < PAGE_BYTES; ++p) {
      reference.bytes[p] = memory[p];
      reference.compared[p] = 1;
    }
  }
  // Refreshes against the reference (null: none); the offsets of the attributes written.
  std::vector<int> AttributesWritten(const ReferenceBytes* with) {
    const Page before = page;
    RefreshPageBytes(page.data(), source, 0, with);
    std::vector<int> offsets;
    for (int i = 1; i < PAGE_BUF_LEN; i += 2) {
      if (page[i] != before[i]) offsets.push_back(i);
    }
    return offsets;
  }
  // The attribute of position p, when its three cells agree (0 otherwise).
  BYTE AttributeOf(int p) const {
    const std::vector<int> at = AttributeOffsets(p);
    const bool agree = page[at[0]] == page[at[1]] && page[at[1]] == page[at[2]];
    return agree ? page[at[0]] : 0;
  }
  // The positions whose attribute is attribute.
  std::vector<int> Showing(BYTE attribute) const {
    std::vector<int> shown;
    for (int p = 0; p < PAGE_BYTES; ++p) {
      if (AttributeOf(p) == attribute) shown.push_back(p);
    }
    return shown;
  }
  ReferenceBytes reference = {};
};

TEST_F(DifferencesTest, ADifferenceIsDrawnWhileItLastsAndOnlyItsBeginningAndEndAreWritten) {
  const int p = 0x93;
  reference.bytes[p] ^= 0x01;
  EXPECT_EQ(AttributesWritten(&reference), AttributeOffsets(p));
  EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{p});
  EXPECT_EQ(AttributesWritten(&reference), std::vector<int>{}) << "nothing new to draw";
  memory[p] = reference.bytes[p];  // the memory comes to equal the reference
  EXPECT_EQ(AttributesWritten(&reference), AttributeOffsets(p));
  EXPECT_EQ(Showing(PAGE_ATTRIBUTE).size(), size_t{PAGE_BYTES});
}

TEST_F(DifferencesTest, APositionWithoutAReferenceByteBehindItIsNeverDrawnAsDiffering) {
  const int p = 0x20;
  reference.bytes[p] = static_cast<BYTE>(memory[p] ^ 0xFF);
  reference.compared[p] = 0;
  EXPECT_EQ(AttributesWritten(&reference), std::vector<int>{});
  reference.compared[p] = 1;
  EXPECT_EQ(AttributesWritten(&reference), AttributeOffsets(p));
}

TEST_F(DifferencesTest, AChangedByteThatDiffersShowsBothAndTheMarkEndsIntoTheDifference) {
  pageCache.marksOn = 1;
  const int p = 0x41;
  memory[p] ^= 0x5A;  // a change, and a difference from the reference
  RefreshPageBytes(page.data(), source, 0, &reference);
  EXPECT_EQ(Showing(DIFF_MARK_ATTRIBUTE), std::vector<int>{p});
  for (int tick = 1; tick < MARK_TICKS; ++tick) {
    EXPECT_EQ(AttributesWritten(&reference), std::vector<int>{}) << "refresh " << tick;
  }
  EXPECT_EQ(AttributesWritten(&reference), AttributeOffsets(p)) << "the mark ends";
  EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{p});
}

TEST_F(DifferencesTest, WithoutTheReferenceEveryDifferenceEnds) {
  reference.bytes[3] ^= 0x80;
  reference.bytes[0xFF] ^= 0x80;
  RefreshPageBytes(page.data(), source, 0, &reference);
  EXPECT_EQ(Showing(DIFF_ATTRIBUTE), (std::vector<int>{3, 0xFF}));
  RefreshPageBytes(page.data(), source, 0, nullptr);
  EXPECT_EQ(Showing(PAGE_ATTRIBUTE).size(), size_t{PAGE_BYTES});
}

TEST_F(DifferencesTest, ALayoutEndsTheDifferencesWithTheAttributesItWrites) {
  reference.bytes[5] ^= 0x80;
  RefreshPageBytes(page.data(), source, 0, &reference);
  RenderPageLayout(page.data(), PAGE_BUF_LEN);
  RenderAddressColumn(page.data(), 0);
  RefreshPageBytes(page.data(), source, 1, &reference);
  EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{5}) << "drawn again on the new layout";
}

// The test passes if all three calls return; the refresh is also given a force and a source of 0
// along with the null page.
TEST(DumpPage, ANullPageIsLeftAlone) {
  RenderPageLayout(nullptr, PAGE_BUF_LEN);
  RenderAddressColumn(nullptr, 0x100);
  RefreshPageBytes(nullptr, 0, 1);
  SUCCEED();
}

}  // namespace

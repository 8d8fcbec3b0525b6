// How the terminal screen draws a cell: the glyph of every byte and picture, and the
// colours of attribute bytes at each colour depth.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

#include "screens/cp437.h"
#include "screens/terminal/terminal_cells.h"

namespace {

using screens::Cell;
using screens::CellGlyph;
using screens::CellStyle;
using screens::ColorDepth;
using screens::StyleForAttr;

// A character cell and a picture cell.
Cell Char(int byte) { return Cell{static_cast<uint8_t>(byte), 0x07, 0}; }
// The 0x100 bit marks a picture even when no dot is set: Pict(0) holds 0x100, while Char leaves
// that field 0. dots has to stay below 256, since a ninth bit would fall on the mark itself.
Cell Pict(int dots) { return Cell{0x20, 0x07, static_cast<uint16_t>(0x100 | dots)}; }

TEST(TerminalGlyphs, KnownGlyphs) {
  struct Row {
    int byte;
    char32_t unicode;
    char ascii;
  };
  // Bytes below 0x20 have glyphs of their own here, so none may reach the terminal as a control
  // code. 0x00 and 0x20 both draw a space, whereas 0xFF draws U+00A0, which looks the same but is
  // another character; in ASCII all three are a plain space.
  const Row kRows[] = {
      {0x00, U' ', ' '},     {0x01, U'\u263A', 'o'}, {0x07, U'\u2022', 'o'},
      {0x0A, U'\u25D9', 'o'}, {0x0D, U'\u266A', '#'}, {0x1B, U'\u2190', '<'},
      {0x20, U' ', ' '},     {0x41, U'A', 'A'},      {0x7F, U'\u2302', '^'},
      {0x82, U'\u00E9', 'e'}, {0x9B, U'\u00A2', 'c'}, {0xB3, U'\u2502', '|'},
      {0xC4, U'\u2500', '-'}, {0xC9, U'\u2554', '+'}, {0xD2, U'\u2565', '-'},
      {0xDB, U'\u2588', '#'}, {0xEC, U'\u221E', '8'}, {0xFA, U'\u00B7', '.'},
      {0xFE, U'\u25A0', '#'}, {0xFF, U'\u00A0', ' '},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(CellGlyph(Char(row.byte), true), row.unicode) << "byte " << row.byte;
    EXPECT_EQ(CellGlyph(Char(row.byte), false), static_cast<char32_t>(row.ascii))
        << "byte " << row.byte;
  }
}

TEST(TerminalGlyphs, EveryByteIsOneColumnOfTheCodePage) {
  // A later setlocale may overwrite the string it returned, so the name is copied first. wcwidth
  // depends on LC_CTYPE and in the plain C locale may give no width for glyphs such as U+2588.
  std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = CellGlyph(Char(byte), true);
    EXPECT_EQ(glyph, screens::Cp437ToUnicode(static_cast<uint8_t>(byte))) << "byte " << byte;
    // A glyph two columns wide, or one of no width, would push the rest of its row out of place.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte " << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(glyph, static_cast<char32_t>(byte)) << "byte " << byte;
    }
  }
  std::setlocale(LC_CTYPE, old_locale.c_str());
}

TEST(TerminalGlyphs, TheHighHalfHasNoGlyphTwice) {
  for (int a = 0x80; a < 0x100; ++a) {
    // Starting at a + 1 compares each pair once and no byte with itself. The low half is left out
    // because 0x00 and 0x20 share the space.
    for (int b = a + 1; b < 0x100; ++b) {
      EXPECT_NE(CellGlyph(Char(a), true), CellGlyph(Char(b), true)) << a << " and " << b;
    }
  }
}

TEST(TerminalGlyphs, AsciiStandInsArePrintable) {
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = CellGlyph(Char(byte), false);
    EXPECT_GE(glyph, U' ') << "byte " << byte;
    EXPECT_LT(glyph, U'\x7F') << "byte " << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(glyph, static_cast<char32_t>(byte)) << "byte " << byte;
    }
  }
}

TEST(TerminalGlyphs, PicturesAreBrailleOrDotsByCount) {
  for (int dots = 0; dots < 256; ++dots) {
    EXPECT_EQ(CellGlyph(Pict(dots), true), 0x2800 + static_cast<char32_t>(dots)) << dots;
  }
  struct Row {
    int dots;
    char ascii;
  };
  // Only the number of dots counts: one and three give a full stop, four and eight a hash. 0x07
  // and 0x0F sit on either side of that step, and 0x0F against 0xF0 shows that the place of the
  // dots makes no difference.
  const Row kRows[] = {{0x00, ' '}, {0x01, '.'}, {0x80, '.'}, {0x07, '.'},
                       {0x0F, '#'}, {0xF0, '#'}, {0xFF, '#'}};
  for (const Row& row : kRows) {
    EXPECT_EQ(CellGlyph(Pict(row.dots), false), static_cast<char32_t>(row.ascii)) << row.dots;
  }
}

struct StyleRow {
  const char* name;
  int attr;
  ColorDepth depth;
  // In the order foreground, background, bold, reverse. With eight colours a bright background is
  // got by swapping the two colours and setting bold: 0xE0 wants 3 on 0, bold and reversed. The
  // monochrome rows want -1 for both colours, so only bold and reverse tell attributes apart
  // there.
  CellStyle want;
};

constexpr ColorDepth k16 = ColorDepth::Sixteen;
constexpr ColorDepth k8 = ColorDepth::Eight;
constexpr ColorDepth kMono = ColorDepth::Mono;

// An attribute holds the foreground in its low four bits and the background in its high four. It
// counts blue as 1 and red as 4, the terminal the other way round, so those two bits change
// places: in 0x4E, foreground 14 becomes 11 and background 4 becomes 1.
const StyleRow kStyleRows[] = {
    {"page: black on bright white", 0xF0, k16, {0, 15, false, false}},
    {"light grey on black", 0x07, k16, {7, 0, false, false}},
    {"white on blue", 0x1F, k16, {15, 4, false, false}},
    {"yellow on red", 0x4E, k16, {11, 1, false, false}},
    {"a difference: light grey on red", 0x47, k16, {7, 1, false, false}},
    {"brown on cyan", 0x36, k16, {3, 6, false, false}},
    {"light red on light blue", 0x9C, k16, {9, 12, false, false}},
    {"white on dark grey", 0x8F, k16, {15, 8, false, false}},

    {"8: light grey on black", 0x07, k8, {7, 0, false, false}},
    {"8: white on black is bold", 0x0F, k8, {7, 0, true, false}},
    {"8: white on blue", 0x1F, k8, {7, 4, true, false}},
    {"8: black on light grey", 0x70, k8, {0, 7, false, false}},
    {"8: page, reversed and bold", 0xF0, k8, {7, 0, true, true}},
    {"8: a mark, black on bright yellow, reversed and bold", 0xE0, k8, {3, 0, true, true}},
    {"8: blue on light cyan, reversed", 0xB1, k8, {6, 4, true, true}},
    {"8: both bright, background loses it", 0x9F, k8, {7, 4, true, false}},
    {"8: yellow on red", 0x4E, k8, {3, 1, true, false}},
    {"8: a difference, light grey on red", 0x47, k8, {7, 1, false, false}},
    {"8: dark grey on black becomes light grey", 0x08, k8, {7, 0, false, false}},
    {"8: white on light grey becomes black", 0x7F, k8, {0, 7, false, false}},
    {"8: light grey on bright white becomes black", 0xF7, k8, {7, 0, true, true}},
    {"8: black on dark grey becomes light grey", 0x80, k8, {0, 7, true, true}},
    {"8: light blue on blue becomes white", 0x19, k8, {7, 4, false, false}},
    {"8: the same colour twice stays so", 0x77, k8, {7, 7, false, false}},

    {"mono: light grey on black", 0x07, kMono, {-1, -1, false, false}},
    {"mono: white on black", 0x0F, kMono, {-1, -1, true, false}},
    {"mono: black on light grey", 0x70, kMono, {-1, -1, false, true}},
    {"mono: page", 0xF0, kMono, {-1, -1, false, true}},
    {"mono: white on blue", 0x1F, kMono, {-1, -1, true, false}},
    {"mono: dark grey is not bold", 0x08, kMono, {-1, -1, false, false}},
    {"mono: dark grey on light grey", 0x78, kMono, {-1, -1, false, true}},
    {"mono: a mark, black on bright yellow, reversed and bold", 0xE0, kMono, {-1, -1, true, true}},
    {"mono: black on light cyan, reversed and bold", 0xB0, kMono, {-1, -1, true, true}},
    {"mono: black on brown, reversed", 0x60, kMono, {-1, -1, false, true}},
    {"mono: black on dark grey, reversed", 0x80, kMono, {-1, -1, false, true}},
    {"mono: yellow on cyan", 0x3E, kMono, {-1, -1, true, false}},
    {"mono: a difference, light grey on red, plain", 0x47, kMono, {-1, -1, false, false}},
    {"mono: a changed difference, yellow on red, bold", 0x4E, kMono, {-1, -1, true, false}},
};

TEST(TerminalColours, StylesOfTheTable) {
  for (const StyleRow& row : kStyleRows) {
    CellStyle got = StyleForAttr(static_cast<uint8_t>(row.attr), row.depth);
    EXPECT_EQ(got.fg, row.want.fg) << row.name;
    EXPECT_EQ(got.bg, row.want.bg) << row.name;
    EXPECT_EQ(got.bold, row.want.bold) << row.name;
    EXPECT_EQ(got.reverse, row.want.reverse) << row.name;
  }
}

TEST(TerminalColours, AMarkStandsApartFromThePageAtEveryDepth) {
  for (ColorDepth depth : {k16, k8, kMono}) {
    EXPECT_NE(StyleForAttr(0xE0, depth), StyleForAttr(0xF0, depth)) << static_cast<int>(depth);
  }
}

// The page's four attributes (display/dump_page.h): the page, a mark, a difference, and a
// difference that has just changed.
TEST(TerminalColours, ThePagesFourAttributesStandApartAtEveryDepth) {
  // In monochrome these four use up the combinations of bold and reverse: the page is reversed,
  // the mark reversed and bold, the difference plain and the changed one bold. A fifth attribute
  // would look like one of them.
  const uint8_t attributes[] = {0xF0, 0xE0, 0x47, 0x4E};
  for (ColorDepth depth : {k16, k8, kMono}) {
    for (uint8_t a : attributes) {
      for (uint8_t b : attributes) {
        if (a == b) continue;
        EXPECT_NE(StyleForAttr(a, depth), StyleForAttr(b, depth))
            << int(a) << " and " << int(b) << " at depth " << static_cast<int>(depth);
      }
    }
  }
}

TEST(TerminalColours, EightColoursKeepTextVisible) {
  for (int attr = 0; attr < 256; ++attr) {
    // Equal halves ask for text in its own background colour, as 0x77 does. Pairs that differ only
    // in brightness stay in, since eight colours could run them together: 0x08 would be black on
    // black, and comes out as 7 on 0.
    if ((attr & 0x0F) == (attr >> 4)) continue;  // no text to see
    CellStyle s = StyleForAttr(static_cast<uint8_t>(attr), ColorDepth::Eight);
    EXPECT_NE(s.fg, s.bg) << "attribute " << attr;
    EXPECT_GE(s.fg, 0);
    EXPECT_LT(s.fg, 8);
    EXPECT_GE(s.bg, 0);
    EXPECT_LT(s.bg, 8);
  }
}

TEST(TerminalColours, SixteenColoursAreExactAndNeverBlink) {
  for (int attr = 0; attr < 256; ++attr) {
    CellStyle s = StyleForAttr(static_cast<uint8_t>(attr), ColorDepth::Sixteen);
    EXPECT_EQ(s.fg & 8, attr & 8) << "attribute " << attr;
    // Bit 7, which PC text modes can also take as blinking, has to come out as a bright
    // background: 0x8F gives background 8.
    EXPECT_EQ(s.bg & 8, (attr >> 4) & 8) << "attribute " << attr;
    EXPECT_FALSE(s.bold || s.reverse) << "attribute " << attr;
  }
}

}  // namespace

// How one desktop cell looks in a terminal: its glyph and its colours.
//
// Glyphs. A character byte is shown as its code page 437 glyph (screens/cp437.h), so no
// byte of memory ever reaches the terminal as a control code. A terminal whose locale is
// not UTF-8 gets the plain-ASCII stand-in of each glyph instead (Cp437ToAscii): one
// printable column per byte, so the page stays aligned; box drawing becomes + - |, blocks
// #, accented letters the bare letter, everything else a dot or a look-alike. A picture
// cell (Cell::pict) is the braille character with the same dots, or in ASCII '#' for 4 or
// more dots, '.' for 1 to 3 and a blank for none.
//
// Colours. The attribute byte holds a foreground (bits 0-3) and a background (bits 4-7)
// of the PC's 16 colours; bit 7 is a bright background, never blinking. Terminal colour
// numbers are in ANSI order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, +8 bright), so the PC's blue, cyan, red and brown trade places.
//   - 16 colours or more: both colours exactly.
//   - 8 colours: a bright foreground is the base colour in bold (bright on most
//     terminals). A bright background with a normal foreground is drawn reversed and bold
//     (foreground and background swapped, then reversed back by the terminal), which
//     gives the bright background wherever bold brightens and the base colour elsewhere.
//     Both bright: the background loses its brightness. When foreground and background
//     end up as the same colour although the attribute has two different ones, the text
//     becomes plain black or white, whichever shows on that background.
//   - No colours: reverse video when the background is lighter than the foreground, bold
//     for a bright foreground on a darker background (dark grey excepted). A reversed cell
//     on a bright colour other than white (9 to 14) is bold as well, so that black on
//     bright yellow stands apart from black on bright white.
#ifndef QUANDREL_SCREENS_TERMINAL_TERMINAL_CELLS_H
#define QUANDREL_SCREENS_TERMINAL_TERMINAL_CELLS_H

#include <cstdint>

#include "screens/screen.h"

namespace screens {

// What the terminal can show.
enum class ColorDepth { Mono, Eight, Sixteen };

// How a cell is written: colour numbers for the terminal (-1: none, in Mono) and the
// video attributes to add.
struct CellStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;

  bool operator==(const CellStyle&) const = default;
};

// The style that draws an attribute byte on a terminal of the given depth.
CellStyle StyleForAttr(uint8_t attr, ColorDepth depth);

// The code point written for a cell: its glyph in Unicode, or its ASCII stand-in.
char32_t CellGlyph(const Cell& cell, bool unicode);

}  // namespace screens

#endif  // QUANDREL_SCREENS_TERMINAL_TERMINAL_CELLS_H

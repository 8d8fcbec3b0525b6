#include "screens/terminal/terminal_cells.h"

#include <bit>

#include "screens/cp437.h"

namespace screens {
namespace {

// The terminal colour number (ANSI order) of a PC colour (0-7, blue first).
int Ansi(int pc) {
  constexpr int kToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kToAnsi[pc & 7] | (pc & 8);
}

// Perceived brightness of a PC colour (0-15), in the 0.30 R + 0.59 G + 0.11 B sense.
int Luma(int pc) {
  constexpr int kLuma[16] = {0,     1870,  10030, 11900, 5100,  6970,  10115, 17000,
                             8500,  10370, 18530, 20400, 13600, 15470, 23630, 25500};
  return kLuma[pc & 15];
}

// Black or white, whichever reads best on an ANSI base colour.
int Contrast(int ansi8) {
  bool light = ansi8 == 2 || ansi8 == 3 || ansi8 == 6 || ansi8 == 7;
  return light ? 0 : 7;
}

// The 8-colour rendering of a foreground and background PC colour.
CellStyle EightColors(int fg, int bg) {
  int text = Ansi(fg & 7);
  int back = Ansi(bg & 7);
  bool bright_text = fg & 8;
  bool bright_back = bg & 8;
  if (text == back && fg != bg) {
    text = Contrast(back);
    bright_text = false;
  }
  if (bright_back && !bright_text) return {back, text, true, true};
  return {text, back, bright_text, false};
}

// The rendering without colours.
CellStyle NoColors(int fg, int bg) {
  CellStyle s;
  s.reverse = Luma(bg) > Luma(fg);
  s.bold = s.reverse ? bg > 8 && bg < 15 : (fg & 8) && fg != 8;
  return s;
}

}  // namespace

CellStyle StyleForAttr(uint8_t attr, ColorDepth depth) {
  int fg = attr & 0x0F;
  int bg = attr >> 4;
  switch (depth) {
    case ColorDepth::Sixteen: return {Ansi(fg), Ansi(bg), false, false};
    case ColorDepth::Eight: return EightColors(fg, bg);
    case ColorDepth::Mono: break;
  }
  return NoColors(fg, bg);
}

char32_t CellGlyph(const Cell& cell, bool unicode) {
  if (cell.pict != 0) {
    uint8_t dots = cell.pict & 0xFF;
    if (unicode) return 0x2800 + dots;
    int count = std::popcount(dots);
    return count >= 4 ? '#' : count > 0 ? '.' : ' ';
  }
  return unicode ? Cp437ToUnicode(cell.ch) : static_cast<char32_t>(Cp437ToAscii(cell.ch));
}

}  // namespace screens

// Drawing of one cell in pixels.
#include "screens/window/cell_pixels.h"

namespace screens {
namespace {

constexpr uint32_t kPalette[16] = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,  // black, blue, green, cyan
    0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,  // red, magenta, brown, light grey
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,  // dark grey, bright blue, green, cyan
    0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,  // bright red, magenta, yellow, white
};

// The dot picture as an 8 x 8 glyph: dot n of the braille numbering is bit n - 1, the left
// column holding dots 1, 2, 3, 7 and the right column 4, 5, 6, 8 from top to bottom.
Glyph8x8 PictureGlyph(uint16_t pict) {
  static constexpr int kLeftBits[4] = {0, 1, 2, 6};
  static constexpr int kRightBits[4] = {3, 4, 5, 7};
  Glyph8x8 glyph{};
  for (int dot_row = 0; dot_row < 4; ++dot_row) {
    uint8_t row = 0;
    if (pict & (1u << kLeftBits[dot_row])) row |= 0xF0;
    if (pict & (1u << kRightBits[dot_row])) row |= 0x0F;
    glyph[2 * dot_row] = row;
    glyph[2 * dot_row + 1] = row;
  }
  return glyph;
}

}  // namespace

uint32_t AttributeColour(int index) { return kPalette[index & 0x0F]; }

void DrawCell(const Font8x8& font, const Cell& cell, uint32_t* dst, int pitch_px) {
  const Glyph8x8 glyph = cell.pict ? PictureGlyph(cell.pict) : font[cell.ch];
  const uint32_t fg = AttributeColour(cell.attr & 0x0F);
  const uint32_t bg = AttributeColour(cell.attr >> 4);
  for (int y = 0; y < kCellPixels; ++y) {
    uint32_t* row = dst + y * pitch_px;
    for (int x = 0; x < kCellPixels; ++x) row[x] = (glyph[y] & (0x80 >> x)) ? fg : bg;
  }
}

}  // namespace screens

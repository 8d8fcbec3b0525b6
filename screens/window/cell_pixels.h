// How the window screen draws one character cell: its glyph or its dot picture, 8 x 8
// pixels in the colours of its attribute byte.
#ifndef QUANDREL_SCREENS_WINDOW_CELL_PIXELS_H
#define QUANDREL_SCREENS_WINDOW_CELL_PIXELS_H

#include <cstdint>

#include "screens/screen.h"
#include "screens/window/psf_font.h"

namespace screens {

// Pixels of a cell side.
inline constexpr int kCellPixels = 8;

// The colour of attribute colour index 0-15 (the standard VGA palette) as 0xAARRGGBB,
// fully opaque.
uint32_t AttributeColour(int index);

// Draws cell into the 8 x 8 pixels at dst, pitch_px pixels apart from row to row: the glyph
// of its character, or its dot picture (each dot a 4 x 2 block), in the foreground colour on
// the background colour (bright backgrounds, never blinking).
void DrawCell(const Font8x8& font, const Cell& cell, uint32_t* dst, int pitch_px);

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_CELL_PIXELS_H

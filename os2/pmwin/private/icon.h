// Icons drawn into character cells: each cell shows 2 x 4 dots of the picture as a
// braille picture (Cell::pict), the dots in the cell's foreground colour. Only
// os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_ICON_H
#define QUANDREL_OS2_PMWIN_PRIVATE_ICON_H

#include <cstdint>

#include "pointer.h"
#include "window.h"

namespace os2 {

// The braille dots (Cell::pict bits) of cell (col, row) when the picture is scaled to
// cols x rows cells: a dot is set when any pixel it covers is black or inverted.
uint8_t IconCellDots(const PointerImage& image, int cols, int rows, int col, int row);

// Draws the picture scaled into cols x rows cells at (col, row) of a canvas.
void DrawIcon(CellCanvas& canvas, int col, int row, int cols, int rows,
              const PointerImage& image, uint8_t attr);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_ICON_H

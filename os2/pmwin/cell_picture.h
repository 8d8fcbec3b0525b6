// Pictures drawn into character cells as dots: each cell shows 2 x 4 dots (the braille
// pattern of screens::Cell::pict), so a picture scaled into cols x rows cells has
// 2 * cols x 4 * rows dots.
#ifndef QUANDREL_OS2_PMWIN_CELL_PICTURE_H
#define QUANDREL_OS2_PMWIN_CELL_PICTURE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "os2/pmwin/window.h"

namespace os2 {

// Whether the pixel at (x, y) of a picture, row 0 at the top, is drawn.
using InkFn = std::function<bool(int x, int y)>;

// The dots of a width x height pixel picture stretched over cols x rows cells, one byte
// per cell, row-major. Each dot stands for a block of pixels and is set when at least
// half of that block is ink.
std::vector<uint8_t> PictureDots(const InkFn& ink, int width, int height, int cols, int rows);

// Draws a picture into a cols x rows area of a canvas starting at (col, row), as picture
// cells in the attribute's foreground colour on its background.
void DrawPicture(CellCanvas& canvas, int col, int row, int cols, int rows, const InkFn& ink,
                 int width, int height, uint8_t attr);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_CELL_PICTURE_H

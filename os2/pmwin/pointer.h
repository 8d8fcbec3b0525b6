// Pointers and icons in the platform's binary pointer format, and their drawing as
// braille picture cells.
//
// The format: a 14-byte bitmap-file header (type "PT" or "IC", size, hot spot x and y,
// offset of the bits), a 12-byte info header (12, cx, cy, planes 1, bits per pixel 1),
// a colour table of two 3-byte entries (blue, green, red), then cy rows of bits, each
// padded to 4 bytes, most significant bit leftmost, stored bottom-up: the first cy / 2
// rows are the AND mask, the next cy / 2 the XOR mask. A pixel is AND 0, XOR 0: colour
// 0; AND 0, XOR 1: colour 1; AND 1, XOR 0: transparent; AND 1, XOR 1: inverted.
#ifndef QUANDREL_OS2_PMWIN_POINTER_H
#define QUANDREL_OS2_PMWIN_POINTER_H

#include <os2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os2/pmwin/window.h"

namespace os2 {

struct PointerImage {
  int cx = 0;  // pixels
  int cy = 0;  // pixels of one mask (half the bitmap's rows)
  int hot_x = 0;
  int hot_y = 0;
  // One byte per pixel, row 0 at the top: true where the picture draws a dot (a pixel
  // of the darker colour of the table, or an inverted one).
  std::vector<uint8_t> ink;

  bool at(int x, int y) const { return ink[static_cast<size_t>(y) * cx + x] != 0; }
};

// Decodes a pointer file; false when the data is not a well-formed 1-bit pointer.
bool DecodePointer(const BYTE* data, size_t size, PointerImage* image);

// The braille dots (Cell::pict bits) of cell (col, row) when the image is scaled to
// cols x rows cells (2 x 4 dots each): a dot is set when any pixel it covers is ink.
uint8_t IconCellDots(const PointerImage& image, int cols, int rows, int col, int row);

// Draws the image scaled into cols x rows cells at (col, row) of a canvas.
void DrawIcon(CellCanvas& canvas, int col, int row, int cols, int rows,
              const PointerImage& image, uint8_t attr);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_POINTER_H

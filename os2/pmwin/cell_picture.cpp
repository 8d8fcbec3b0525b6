// Scaling pixel pictures into braille-dot cells.
#include "os2/pmwin/cell_picture.h"

#include <algorithm>

namespace os2 {
namespace {

// The bit of a cell's dot pattern for the dot at (dx 0-1, dy 0-3), as braille numbers it.
uint8_t DotBit(int dx, int dy) {
  static constexpr uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  return kBits[dy][dx];
}

// True when at least half of the pixels of the block [x0, x1) x [y0, y1) are ink.
bool DotIsInk(const InkFn& ink, int x0, int x1, int y0, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) count += ink(x, y) ? 1 : 0;
  }
  return count * 2 >= (x1 - x0) * (y1 - y0);
}

// The pixel span [first, last) that dot i of n covers along an axis of size pixels.
void Span(int i, int n, int size, int* first, int* last) {
  *first = i * size / n;
  *last = std::max(*first + 1, (i + 1) * size / n);
}

}  // namespace

std::vector<uint8_t> PictureDots(const InkFn& ink, int width, int height, int cols, int rows) {
  std::vector<uint8_t> cells(static_cast<size_t>(std::max(cols, 0)) * std::max(rows, 0), 0);
  int dots_x = 2 * cols, dots_y = 4 * rows;
  for (int dy = 0; dy < dots_y; ++dy) {
    int y0, y1;
    Span(dy, dots_y, height, &y0, &y1);
    for (int dx = 0; dx < dots_x; ++dx) {
      int x0, x1;
      Span(dx, dots_x, width, &x0, &x1);
      if (DotIsInk(ink, x0, x1, y0, y1)) {
        cells[static_cast<size_t>(dy / 4) * cols + dx / 2] |= DotBit(dx % 2, dy % 4);
      }
    }
  }
  return cells;
}

void DrawPicture(CellCanvas& canvas, int col, int row, int cols, int rows, const InkFn& ink,
                 int width, int height, uint8_t attr) {
  std::vector<uint8_t> dots = PictureDots(ink, width, height, cols, rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      canvas.PutPict(col + c, row + r, dots[static_cast<size_t>(r) * cols + c], attr);
    }
  }
}

}  // namespace os2

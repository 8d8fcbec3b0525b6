// Icons as braille picture cells.
#include "icon.h"

namespace os2 {
namespace {

// Braille dot bits by position in a cell: [row][column], as in Unicode braille.
constexpr uint8_t kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// True for a pixel that the picture draws: black, or the screen inverted.
bool IsInk(PointerPel pel) { return pel == PointerPel::kBlack || pel == PointerPel::kInverted; }

}  // namespace

// Samples the picture for the eight dots of one cell: a dot is set when at least half of
// the pixels it stands for are ink, so a small icon keeps its shapes.
uint8_t IconCellDots(const PointerImage& image, int cols, int rows, int col, int row) {
  constexpr int kSize = PointerImage::kSize;
  if (cols <= 0 || rows <= 0) return 0;
  int dots_x = cols * 2, dots_y = rows * 4;
  uint8_t bits = 0;
  for (int dy = 0; dy < 4; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      int gx = col * 2 + dx, gy = row * 4 + dy;
      int x0 = gx * kSize / dots_x, x1 = (gx + 1) * kSize / dots_x;
      int y0 = gy * kSize / dots_y, y1 = (gy + 1) * kSize / dots_y;
      if (x1 == x0) x1 = x0 + 1;
      if (y1 == y0) y1 = y0 + 1;
      int ink = 0, pels = 0;
      for (int y = y0; y < y1 && y < kSize; ++y) {
        for (int x = x0; x < x1 && x < kSize; ++x) {
          ink += IsInk(image.pels[y][x]) ? 1 : 0;
          ++pels;
        }
      }
      if (pels > 0 && ink * 2 >= pels) bits |= kDot[dy][dx];
    }
  }
  return bits;
}

// Writes the picture cells of an icon.
void DrawIcon(CellCanvas& canvas, int col, int row, int cols, int rows,
              const PointerImage& image, uint8_t attr) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      canvas.PutPict(col + c, row + r, IconCellDots(image, cols, rows, c, r), attr);
    }
  }
}

}  // namespace os2

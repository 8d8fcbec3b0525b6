// Pointer files decoded into an ink picture, and the picture as braille cells.
#include "os2/pmwin/pointer.h"

namespace os2 {
namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 12;

// A little-endian 16-bit value.
USHORT U16(const BYTE* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }
// A little-endian 32-bit value.
ULONG U32(const BYTE* p) { return U16(p) | (static_cast<ULONG>(U16(p + 2)) << 16); }

// The bit of pixel x in a row of a 1-bit bitmap, most significant bit leftmost.
bool Bit(const BYTE* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// The brightness of a colour-table entry (blue, green, red).
int Brightness(const BYTE* rgb) { return rgb[0] + rgb[1] + rgb[2]; }

// Braille dot bits by position in a cell: [row][column], as in Unicode braille.
constexpr uint8_t kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

}  // namespace

// Checks the headers and turns both masks into ink, row 0 at the top.
bool DecodePointer(const BYTE* data, size_t size, PointerImage* image) {
  if (!data || size < kFileHeader + kInfoHeader + 6) return false;
  USHORT type = U16(data);
  if (type != 0x5450 && type != 0x4349) return false;  // "PT", "IC"
  ULONG off_bits = U32(data + 10);
  const BYTE* info = data + kFileHeader;
  if (U32(info) != kInfoHeader) return false;
  int cx = U16(info + 4), cy = U16(info + 6);
  if (U16(info + 8) != 1 || U16(info + 10) != 1 || cx == 0 || cy == 0 || cy % 2) return false;
  size_t stride = ((static_cast<size_t>(cx) + 31) / 32) * 4;
  if (off_bits > size || size - off_bits < stride * static_cast<size_t>(cy)) return false;
  const BYTE* colours = info + kInfoHeader;
  bool ink_is_colour1 = Brightness(colours + 3) < Brightness(colours);
  int half = cy / 2;
  image->cx = cx;
  image->cy = half;
  image->hot_x = static_cast<SHORT>(U16(data + 6));
  image->hot_y = static_cast<SHORT>(U16(data + 8));
  image->ink.assign(static_cast<size_t>(cx) * half, 0);
  const BYTE* bits = data + off_bits;
  for (int y = 0; y < half; ++y) {
    // Row y from the top is stored row half - 1 - y of each bottom-up mask.
    const BYTE* and_row = bits + stride * static_cast<size_t>(half - 1 - y);
    const BYTE* xor_row = bits + stride * static_cast<size_t>(2 * half - 1 - y);
    for (int x = 0; x < cx; ++x) {
      bool a = Bit(and_row, x), b = Bit(xor_row, x);
      bool ink = a ? b : (b == ink_is_colour1);
      image->ink[static_cast<size_t>(y) * cx + x] = ink ? 1 : 0;
    }
  }
  return true;
}

// Samples the picture for the eight dots of one cell.
uint8_t IconCellDots(const PointerImage& image, int cols, int rows, int col, int row) {
  if (cols <= 0 || rows <= 0 || image.cx == 0) return 0;
  int dots_x = cols * 2, dots_y = rows * 4;
  uint8_t bits = 0;
  for (int dy = 0; dy < 4; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      int gx = col * 2 + dx, gy = row * 4 + dy;
      int x0 = gx * image.cx / dots_x, x1 = (gx + 1) * image.cx / dots_x;
      int y0 = gy * image.cy / dots_y, y1 = (gy + 1) * image.cy / dots_y;
      if (x1 == x0) x1 = x0 + 1;
      if (y1 == y0) y1 = y0 + 1;
      bool on = false;
      for (int y = y0; y < y1 && !on; ++y) {
        for (int x = x0; x < x1 && !on; ++x) on = image.at(x, y);
      }
      if (on) bits |= kDot[dy][dx];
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

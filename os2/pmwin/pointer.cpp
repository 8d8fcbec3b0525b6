// Decoding of 1-bit pointers and icons into pixels.
#include "pointer.h"

namespace os2 {
namespace {

constexpr size_t kInfoOffset = 14;    // the info header follows the 14-byte file header
constexpr size_t kColoursOffset = 26;  // two 3-byte entries
constexpr int kRowBytes = PointerImage::kSize / 8;
constexpr size_t kMaskBytes = PointerImage::kSize * kRowBytes;

// A 16-bit little-endian field.
USHORT Word(const BYTE* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }

// A 32-bit little-endian field.
ULONG Long(const BYTE* p) { return Word(p) | static_cast<ULONG>(Word(p + 2)) << 16; }

// Whether a colour-table entry is light enough to draw as white.
bool IsLight(const BYTE* rgb) { return rgb[0] + rgb[1] + rgb[2] >= 3 * 0x80; }

// The bit of (row from the top, column) in a mask stored bottom row first.
bool MaskBit(const BYTE* mask, int row, int column) {
  const BYTE* line = mask + (PointerImage::kSize - 1 - row) * kRowBytes;
  return (line[column / 8] >> (7 - column % 8)) & 1;
}

}  // namespace

bool DecodePointer(const PointerTemplate& pointer, PointerImage* image) {
  const BYTE* d = pointer.data;
  if (d == nullptr || pointer.size < kColoursOffset + 6) return false;
  bool typed = (d[0] == 'I' && d[1] == 'C') || (d[0] == 'P' && d[1] == 'T');
  const BYTE* info = d + kInfoOffset;
  if (!typed || Long(info) != 12 || Word(info + 4) != PointerImage::kSize ||
      Word(info + 6) != 2 * PointerImage::kSize || Word(info + 8) != 1 || Word(info + 10) != 1) {
    return false;
  }
  ULONG bits = Long(d + 10);
  if (bits < kColoursOffset + 6 || bits > pointer.size || pointer.size - bits < 2 * kMaskBytes) {
    return false;
  }
  const BYTE* and_mask = d + bits;
  const BYTE* xor_mask = and_mask + kMaskBytes;
  const bool light[2] = {IsLight(d + kColoursOffset), IsLight(d + kColoursOffset + 3)};
  for (int row = 0; row < PointerImage::kSize; ++row) {
    for (int column = 0; column < PointerImage::kSize; ++column) {
      bool x = MaskBit(xor_mask, row, column);
      PointerPel pel;
      if (MaskBit(and_mask, row, column)) {
        pel = x ? PointerPel::kInverted : PointerPel::kTransparent;
      } else {
        pel = light[x] ? PointerPel::kWhite : PointerPel::kBlack;
      }
      image->pels[row][column] = pel;
    }
  }
  return true;
}

}  // namespace os2

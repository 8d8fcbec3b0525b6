// Reads a text picture and encodes it as a monochrome icon file.
#include "tools/rc/picture.h"

#include <sstream>

#include "tools/rc/diagnostic.h"

namespace rc {
namespace {

constexpr int kSize = kPictureSize;
// One bit per pixel, so 32 pixels take 4 bytes.
constexpr int kRowBytes = kSize / 8;
constexpr uint32_t kHeaderBytes = 26;
// The two 3-byte palette entries sit between header and bits: 26 + 6 = 32.
constexpr uint32_t kBitsOffset = kHeaderBytes + 2 * 3;

// Appends a 16-bit little-endian value.
void PutWord(std::vector<uint8_t>* out, uint16_t value) {
  // The low byte goes first: 0x1234 is stored as 0x34, 0x12.
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

// Appends a 32-bit little-endian value.
void PutLong(std::vector<uint8_t>* out, uint32_t value) {
  PutWord(out, static_cast<uint16_t>(value));
  PutWord(out, static_cast<uint16_t>(value >> 16));
}

// The pixel a character draws; false for a character that is no pixel.
bool PixelOf(char c, Pixel* pixel) {
  switch (c) {
    case '#':
      *pixel = Pixel::kBlack;
      return true;
    case '.':
      *pixel = Pixel::kWhite;
      return true;
    case '-':
      *pixel = Pixel::kClear;
      return true;
  }
  return false;
}

}  // namespace

std::vector<Pixel> ReadPicture(const std::string& file, const std::string& picture) {
  std::vector<Pixel> pixels;
  std::istringstream in(picture);
  std::string line;
  int line_no = 0;
  int row = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // Files are read in binary, so a CRLF line end leaves a '\r' that would otherwise count as a
    // 33rd pixel.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comments are skipped before the row checks, so they may have any length and may follow the
    // last row. An empty line is not skipped and fails as a row.
    if (!line.empty() && line[0] == ';') continue;
    if (row == kSize) throw CompileError{{file, line_no}, "more than 32 rows"};
    if (line.size() != kSize) {
      throw CompileError{{file, line_no}, "row has " + std::to_string(line.size()) +
                                              " pixels, expected 32"};
    }
    for (char c : line) {
      Pixel pixel;
      if (!PixelOf(c, &pixel)) {
        throw CompileError{{file, line_no}, std::string("'") + c +
                                                "' is not a pixel ('#' black, '.' white, "
                                                "'-' transparent)"};
      }
      pixels.push_back(pixel);
    }
    ++row;
  }
  // Too many rows already failed in the loop, so only a short picture gets here; past this check
  // there are exactly 1024 pixels.
  if (row != kSize) {
    throw CompileError{{file, 0}, std::to_string(row) + " rows, expected 32"};
  }
  return pixels;
}

// Indexes a full 32 x 32 picture without checking the size, so callers must pass 1024 pixels, as
// ReadPicture returns. The result is 288 bytes: 32 before the bits, then two masks of 128.
std::vector<uint8_t> PointerFromPixels(const std::vector<Pixel>& pixels) {
  // Masks top row first, as drawn.
  std::vector<uint8_t> and_mask(kSize * kRowBytes), xor_mask(kSize * kRowBytes);
  for (int row = 0; row < kSize; ++row) {
    for (int x = 0; x < kSize; ++x) {
      const Pixel pixel = pixels[row * kSize + x];
      // The leftmost pixel of each byte is its top bit: x = 10 falls in byte 1 with bit 0x80 >> 2
      // = 0x20.
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // Both masks start zeroed, so a black pixel needs no bit set in either.
      if (pixel == Pixel::kClear) and_mask[row * kRowBytes + x / 8] |= bit;
      if (pixel == Pixel::kWhite) xor_mask[row * kRowBytes + x / 8] |= bit;
    }
  }

  std::vector<uint8_t> out;
  out.push_back('I');
  out.push_back('C');
  PutLong(&out, kHeaderBytes);
  PutWord(&out, kSize / 2);
  PutWord(&out, kSize / 2);
  PutLong(&out, kBitsOffset);
  PutLong(&out, 12);
  PutWord(&out, kSize);
  PutWord(&out, 2 * kSize);
  PutWord(&out, 1);
  PutWord(&out, 1);
  out.insert(out.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
  for (const std::vector<uint8_t>* mask : {&and_mask, &xor_mask}) {
    // The masks were built top row first but the file wants the bottom row first, so rows are
    // copied backwards: r = 31 sends bytes 124 to 127 first.
    for (int r = kSize - 1; r >= 0; --r) {
      out.insert(out.end(), mask->begin() + r * kRowBytes, mask->begin() + (r + 1) * kRowBytes);
    }
  }
  return out;
}

}  // namespace rc

// Writes a PNG file: its chunks, their checksums and a zlib stream of stored blocks.
#include "tools/rc/png.h"

#include <string_view>

namespace rc {
namespace {

constexpr size_t kRowBytes = 1 + 4 * kPictureSize;  // the filter type, then RGBA pixels
constexpr size_t kImageBytes = kRowBytes * kPictureSize;
static_assert(kImageBytes <= 0xFFFF, "the rows fit one stored deflate block");

// Appends a 32-bit big-endian value.
void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC-32 of bytes (ISO 3309, as PNG's chunks carry it).
uint32_t Crc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc;
}

// The Adler-32 checksum that ends a zlib stream.
uint32_t Adler32(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// Appends a chunk: its length, its type, its data and the CRC of type and data.
void PutChunk(std::vector<uint8_t>* out, std::string_view type, const std::vector<uint8_t>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  const size_t checked_from = out->size();
  out->insert(out->end(), type.begin(), type.end());
  out->insert(out->end(), data.begin(), data.end());
  PutBig32(out, Crc32(out->data() + checked_from, out->size() - checked_from));
}

// The zlib stream of bytes as one final stored deflate block.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& bytes) {
  const uint16_t length = static_cast<uint16_t>(bytes.size());
  std::vector<uint8_t> out = {0x78, 0x01,  // deflate, 32 KB window; header check bits
                              0x01,        // final block, stored
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)};
  out.insert(out.end(), bytes.begin(), bytes.end());
  PutBig32(&out, Adler32(bytes));
  return out;
}

}  // namespace

std::vector<uint8_t> PngFromPixels(const std::vector<Pixel>& pixels) {
  std::vector<uint8_t> rows;
  rows.reserve(kImageBytes);
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % kPictureSize == 0) rows.push_back(0);  // filter type None
    const uint8_t level = pixels[i] == Pixel::kWhite ? 0xFF : 0;
    const uint8_t alpha = pixels[i] == Pixel::kClear ? 0 : 0xFF;
    rows.insert(rows.end(), {level, level, level, alpha});
  }

  std::vector<uint8_t> header;
  PutBig32(&header, kPictureSize);
  PutBig32(&header, kPictureSize);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(&out, "IHDR", header);
  PutChunk(&out, "IDAT", StoredZlib(rows));
  PutChunk(&out, "IEND", {});
  return out;
}

}  // namespace rc

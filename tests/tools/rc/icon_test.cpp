// The program's icon: the file the build draws from res/quandrel_icon.txt, the pointer
// resource linked into the program, the window manager's decoding of it, and the PNG file
// drawn from the same picture for the host's desktops (read back with zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pointer.h"
#include "resource.h"

namespace {

// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file that the build drew.
std::vector<BYTE> BuiltFile(const char* name) {
  std::string bytes = ReadFile(std::string(QUANDREL_BINARY_DIR "/res/") + name);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The icon file that the build drew.
std::vector<BYTE> IconFile() { return BuiltFile("quandrel.ico"); }

// The picture's 32 rows, top first, without its comment lines.
std::vector<std::string> Picture() {
  std::istringstream in(ReadFile(QUANDREL_SOURCE_DIR "/res/quandrel_icon.txt"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] != ';') rows.push_back(line);
  return rows;
}

// A 16-bit little-endian field.
unsigned Word(const std::vector<BYTE>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// A 32-bit little-endian field.
unsigned Long(const std::vector<BYTE>& b, size_t at) { return Word(b, at) | Word(b, at + 2) << 16; }

// One bit of a mask that starts at offset, for (row from the top, column).
bool Bit(const std::vector<BYTE>& b, size_t offset, int row, int column) {
  BYTE byte = b[offset + (31 - row) * 4 + column / 8];
  return (byte >> (7 - column % 8)) & 1;
}

TEST(Icon, HeaderFields) {
  std::vector<BYTE> f = IconFile();
  ASSERT_EQ(f.size(), 288u);
  EXPECT_EQ(f[0], 'I');
  EXPECT_EQ(f[1], 'C');
  EXPECT_EQ(Long(f, 2), 26u) << "cbSize";
  EXPECT_EQ(Word(f, 6), 16u) << "xHotspot";
  EXPECT_EQ(Word(f, 8), 16u) << "yHotspot";
  EXPECT_EQ(Long(f, 10), 32u) << "offBits";
  EXPECT_EQ(Long(f, 14), 12u) << "cbFix";
  EXPECT_EQ(Word(f, 18), 32u) << "cx";
  EXPECT_EQ(Word(f, 20), 64u) << "cy";
  EXPECT_EQ(Word(f, 22), 1u) << "cPlanes";
  EXPECT_EQ(Word(f, 24), 1u) << "cBitCount";
  const BYTE colours[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f[26 + i], colours[i]) << "colour byte " << i;
}

TEST(Icon, MasksHoldThePicture) {
  std::vector<BYTE> f = IconFile();
  ASSERT_EQ(f.size(), 288u);
  std::vector<std::string> picture = Picture();
  ASSERT_EQ(picture.size(), 32u);
  for (int row = 0; row < 32; ++row) {
    ASSERT_EQ(picture[row].size(), 32u) << "row " << row;
    for (int column = 0; column < 32; ++column) {
      char c = picture[row][column];
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      EXPECT_EQ(Bit(f, 32, row, column), c == '-') << "AND mask";
      EXPECT_EQ(Bit(f, 32 + 128, row, column), c == '.') << "XOR mask";
    }
  }
}

TEST(Icon, ResourceIsTheFile) {
  auto pointer =
      static_cast<const os2::PointerTemplate*>(os2::FindResource(0, os2::RT_POINTER, 101));
  ASSERT_NE(pointer, nullptr);
  std::vector<BYTE> f = IconFile();
  EXPECT_EQ(std::vector<BYTE>(pointer->data, pointer->data + pointer->size), f);
}

TEST(Icon, DecodesToThePicture) {
  auto pointer =
      static_cast<const os2::PointerTemplate*>(os2::FindResource(0, os2::RT_POINTER, 101));
  ASSERT_NE(pointer, nullptr);
  os2::PointerImage image;
  ASSERT_TRUE(os2::DecodePointer(*pointer, &image));
  std::vector<std::string> picture = Picture();
  ASSERT_EQ(picture.size(), 32u);
  for (int row = 0; row < 32; ++row) {
    std::string drawn;
    for (os2::PointerPel pel : image.pels[row]) {
      drawn += pel == os2::PointerPel::kBlack ? '#' : pel == os2::PointerPel::kWhite ? '.' : '-';
    }
    EXPECT_EQ(drawn, picture[row]) << "row " << row;
  }
}

TEST(Icon, DecodesInvertedPixelsAndHonoursTheColourTable) {
  std::vector<BYTE> f = IconFile();
  ASSERT_EQ(f.size(), 288u);
  // Swap the colour table, and set AND and XOR for the top-left pixel.
  for (int i = 0; i < 3; ++i) std::swap(f[26 + i], f[29 + i]);
  f[32 + 31 * 4] |= 0x80;
  f[160 + 31 * 4] |= 0x80;
  os2::PointerImage image;
  ASSERT_TRUE(os2::DecodePointer({f.data(), f.size()}, &image));
  EXPECT_EQ(image.pels[0][0], os2::PointerPel::kInverted);
  std::vector<std::string> picture = Picture();
  ASSERT_EQ(picture[1][1], '#');
  EXPECT_EQ(image.pels[1][1], os2::PointerPel::kWhite);
  ASSERT_EQ(picture[2][1], '.');
  EXPECT_EQ(image.pels[2][1], os2::PointerPel::kBlack);
}

TEST(Icon, DecoderRefusesWhatIsNoMonochrome32Pointer) {
  struct Case {
    const char* name;
    size_t at;
    BYTE value;
    size_t size;
  };
  const Case cases[] = {
      {"unchanged but cut short", 0, 'I', 287},
      {"type BM", 1, 'M', 288},
      {"info header of 40 bytes", 14, 40, 288},
      {"16 pixels wide", 18, 16, 288},
      {"32 rows only", 20, 32, 288},
      {"4 bits per pixel", 24, 4, 288},
      {"bits begin past the end", 10, 0xF0, 288},
      {"header only", 0, 'I', 20},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> f = IconFile();
    ASSERT_EQ(f.size(), 288u);
    f[c.at] = c.value;
    os2::PointerImage image;
    image.pels[0][0] = os2::PointerPel::kInverted;
    EXPECT_FALSE(os2::DecodePointer({f.data(), c.size}, &image)) << c.name;
    EXPECT_EQ(image.pels[0][0], os2::PointerPel::kInverted) << c.name << ": image touched";
  }
  os2::PointerImage image;
  EXPECT_FALSE(os2::DecodePointer({nullptr, 0}, &image));
}

TEST(Icon, PointerTypeIsAccepted) {
  std::vector<BYTE> f = IconFile();
  ASSERT_EQ(f.size(), 288u);
  f[0] = 'P';
  f[1] = 'T';
  os2::PointerImage image;
  EXPECT_TRUE(os2::DecodePointer({f.data(), f.size()}, &image));
}

// A 32-bit big-endian field.
unsigned Big32(const std::vector<BYTE>& b, size_t at) {
  return unsigned(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// One chunk of a PNG file.
struct Chunk {
  std::string type;
  std::vector<BYTE> data;
};

// The chunks of a PNG file, each checked against its CRC; empty when the signature,
// a length or a CRC is wrong.
std::vector<Chunk> PngChunks(const std::vector<BYTE>& f) {
  const std::vector<BYTE> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.size() < 8 || !std::equal(signature.begin(), signature.end(), f.begin())) return {};
  std::vector<Chunk> chunks;
  for (size_t at = 8; at < f.size();) {
    if (f.size() - at < 12 || f.size() - at - 12 < Big32(f, at)) return {};
    const size_t length = Big32(f, at);
    const uLong crc = crc32(0, &f[at + 4], static_cast<uInt>(4 + length));
    if (crc != Big32(f, at + 8 + length)) return {};
    chunks.push_back({std::string(f.begin() + at + 4, f.begin() + at + 8),
                      std::vector<BYTE>(f.begin() + at + 8, f.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The picture's character for an RGBA pixel: '#' opaque black, '.' opaque white, '-'
// transparent black; '?' for any other.
char PictureChar(const BYTE* rgba) {
  const std::vector<BYTE> pixel(rgba, rgba + 4);
  if (pixel == std::vector<BYTE>{0, 0, 0, 0xFF}) return '#';
  if (pixel == std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF}) return '.';
  if (pixel == std::vector<BYTE>{0, 0, 0, 0}) return '-';
  return '?';
}

TEST(Icon, PngFileHoldsThePicture) {
  std::vector<Chunk> chunks = PngChunks(BuiltFile("quandrel.png"));
  ASSERT_EQ(chunks.size(), 3u) << "IHDR, IDAT, IEND, each with its CRC";
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  const std::vector<BYTE> header = {0, 0, 0, 32, 0, 0, 0, 32, 8, 6, 0, 0, 0};
  EXPECT_EQ(chunks[0].data, header) << "32 x 32, 8-bit RGBA, no interlace";
  std::vector<BYTE> rows(32 * (1 + 32 * 4) + 1);
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &size, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
  ASSERT_EQ(size, 32u * (1 + 32 * 4));
  std::vector<std::string> picture = Picture();
  ASSERT_EQ(picture.size(), 32u);
  for (int row = 0; row < 32; ++row) {
    const BYTE* line = &rows[row * (1 + 32 * 4)];
    EXPECT_EQ(line[0], 0) << "row " << row << ": filter type None";
    std::string drawn;
    for (int column = 0; column < 32; ++column) drawn += PictureChar(line + 1 + 4 * column);
    EXPECT_EQ(drawn, picture[row]) << "row " << row;
  }
}

}  // namespace

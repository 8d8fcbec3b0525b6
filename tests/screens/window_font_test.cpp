// The window screen's font: PSF reading, the code page 437 assembly, the files on disk.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screens/window/psf_font.h"

namespace screens {
namespace {

// Glyph i of a made-up font: every row holds i ^ salt, so glyphs tell where they came from.
Glyph8x8 MadeUpGlyph(int i, uint8_t salt) {
  Glyph8x8 glyph;
  // With salt 0xFF, glyph 0x41 has rows of 0xBE. Salts 0x00 and 0xFF differ in every bit, so the
  // same glyph number never looks alike in two fonts made with them.
  glyph.fill(static_cast<uint8_t>(i ^ salt));
  return glyph;
}

// The bytes of glyph_count made-up glyphs.
std::vector<uint8_t> GlyphBytes(int glyph_count, uint8_t salt) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < glyph_count; ++i) {
    // In a font of 512 glyphs the second half repeats the first.
    Glyph8x8 glyph = MadeUpGlyph(i % 256, salt);
    bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  }
  return bytes;
}

// A version 1 font: magic, mode, height, glyphs.
std::vector<uint8_t> Psf1(uint8_t mode, uint8_t height, int glyph_count, uint8_t salt = 0) {
  // The height goes only into the header, while the glyphs always have 8 rows. A font made with
  // height 16 therefore holds half the data it announces, and the parser must object to the size
  // before the length.
  std::vector<uint8_t> bytes = {0x36, 0x04, mode, height};
  std::vector<uint8_t> glyphs = GlyphBytes(glyph_count, salt);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  return bytes;
}

// Appends a little-endian 32-bit value.
void AppendLe32(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A version 2 font with a header of header_size bytes.
std::vector<uint8_t> Psf2(uint32_t glyph_count, uint32_t width, uint32_t height,
                          uint32_t header_size = 32, uint8_t salt = 0) {
  std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
  AppendLe32(&bytes, 0);  // version
  AppendLe32(&bytes, header_size);
  AppendLe32(&bytes, 0);  // flags: no Unicode table
  AppendLe32(&bytes, glyph_count);
  // Rows are padded to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes a row, so 16 for a
  // glyph of 8 rows.
  AppendLe32(&bytes, height * ((width + 7) / 8));
  AppendLe32(&bytes, height);
  AppendLe32(&bytes, width);
  // The eight fields above fill 32 bytes. A larger header is padded with zeros, and the parser
  // must find the glyphs by the header size field, not at a fixed 32. A smaller size would cut off
  // fields.
  bytes.resize(header_size, 0);
  std::vector<uint8_t> glyphs = GlyphBytes(static_cast<int>(glyph_count), salt);
  bytes.insert(bytes.end(), glyphs.begin(), glyphs.end());
  return bytes;
}

// The bytes without their last drop bytes.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t drop) {
  // The drop must not exceed the size, or the range would start before the first byte.
  bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(drop), bytes.end());
  return bytes;
}

// The font with its header size field set to header_size.
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> bytes, uint32_t header_size) {
  // The field is at bytes 8 to 11, after the magic and the version. Only the number changes and
  // the data stays where it was, so header and contents disagree.
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(header_size >> (8 * i));
  return bytes;
}

struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* why;  // nullptr: parses into the made-up glyphs
};

TEST(WindowFont, ParsesBothVersionsAndRefusesWhatIsNoUsableFont) {
  // A psf2 font of 256 glyphs has 32 + 2048 = 2080 bytes. Dropping 2052 leaves 28, enough for the
  // magic but not for the width field. The header size 0xFFFFFFF0 tests the bounds check: adding
  // 2048 in 32 bits would wrap to 2032, which seems to fit in the file.
  const ParseCase cases[] = {
      {"psf1 with 256 glyphs", Psf1(0x00, 8, 256), nullptr},
      {"psf1 with 512 glyphs", Psf1(0x01, 8, 512), nullptr},
      {"psf2", Psf2(256, 8, 8), nullptr},
      {"psf2 with a longer header", Psf2(512, 8, 8, 40), nullptr},
      {"psf1 8x16", Psf1(0x00, 16, 256), "its glyphs are 8x16, not 8x8"},
      {"psf2 9x8", Psf2(256, 9, 8), "its glyphs are 9x8, not 8x8"},
      {"psf2 with 128 glyphs", Psf2(128, 8, 8), "it has 128 glyphs, not 256"},
      {"psf1 cut short", Truncated(Psf1(0x00, 8, 256), 1), "the font ends before its 256th glyph"},
      {"psf2 cut short", Truncated(Psf2(256, 8, 8), 8), "the font ends before its 256th glyph"},
      {"psf2 header cut short", Truncated(Psf2(256, 8, 8), 256 * 8 + 4),
       "the font ends inside its header"},
      {"psf2 header size past the end", WithHeaderSize(Psf2(256, 8, 8), 0xFFFFFFF0),
       "the font ends before its 256th glyph"},
      {"empty", {}, "it is not a PSF font"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "it is not a PSF font"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Font8x8 font{};
    std::string why;
    bool ok = ParsePsf8x8(c.bytes, &font, &why);
    if (!c.why) {
      ASSERT_TRUE(ok) << why;
      // Fonts of 512 glyphs are compared only in their first 256, which is all that the result
      // holds.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(font[i], MadeUpGlyph(i, 0)) << "glyph " << i;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(WindowFont, TakesThreeGlyphsFromCodePage850AndTheRestFrom865) {
  Font8x8 cp865{};
  Font8x8 cp850{};
  for (int i = 0; i < 256; ++i) {
    // The opposite salts make each glyph show which font it came from, even at 0xAF, which has the
    // same number in both code pages.
    cp865[i] = MadeUpGlyph(i, 0x00);
    cp850[i] = MadeUpGlyph(i, 0xFF);
  }
  const Font8x8 font = AssembleCp437(cp865, cp850);
  for (int i = 0; i < 256; ++i) {
    Glyph8x8 expected = cp865[i];
    if (i == 0x9B) expected = cp850[0xBD];  // cent sign
    if (i == 0x9D) expected = cp850[0xBE];  // yen sign
    if (i == 0xAF) expected = cp850[0xAF];  // right-pointing double angle quotation mark
    EXPECT_EQ(font[i], expected) << "glyph 0x" << std::hex << i;
  }
}

// A temporary folder of font files, removed at the end of the test.
class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("quandrel_font_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a gzip-compressed file into the folder.
  void WriteGzip(const char* name, const std::vector<uint8_t>& bytes) {
    gzFile file = gzopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // gzwrite returns the number of uncompressed bytes it took, or 0 on an error.
    ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    // Closing writes out what zlib still buffers, so the file is complete only after this.
    gzclose(file);
  }

  // Writes a plain file into the folder.
  void WritePlain(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
};

TEST_F(FontFolder, LoadsCompressedAndPlainFiles) {
  WriteGzip("cp865-8x8.psf.gz", Psf1(0x00, 8, 256, 0x00));
  // Plain data under a .gz name: the loader must go by the contents, not by the ending. The other
  // salt and PSF version show that each file is parsed by itself.
  WritePlain("cp850-8x8.psf.gz", Psf2(256, 8, 8, 32, 0xFF));
  Font8x8 font{};
  std::string why;
  ASSERT_TRUE(LoadCp437Font(dir_, &font, &why)) << why;
  EXPECT_EQ(font['A'], MadeUpGlyph('A', 0x00));
  // The cent sign comes from 0xBD of the second file, so its rows are 0xBD ^ 0xFF = 0x42.
  EXPECT_EQ(font[0x9B], MadeUpGlyph(0xBD, 0xFF));
}

TEST_F(FontFolder, NamesTheMissingFileAndItsPackage) {
  WriteGzip("cp865-8x8.psf.gz", Psf1(0x00, 8, 256));
  Font8x8 font{};
  std::string why;
  EXPECT_FALSE(LoadCp437Font(dir_, &font, &why));
  EXPECT_EQ(why, "no 8x8 console font at " + (dir_ / "cp850-8x8.psf.gz").string() +
                     " (it comes with Debian's console-data)");
}

TEST_F(FontFolder, NamesTheBrokenFile) {
  // Only this file is unusable, so the message has to name it and not its sound neighbour, and to
  // carry the parser's reason at its end.
  WriteGzip("cp865-8x8.psf.gz", Psf1(0x00, 16, 256));
  WriteGzip("cp850-8x8.psf.gz", Psf1(0x00, 8, 256));
  Font8x8 font{};
  std::string why;
  EXPECT_FALSE(LoadCp437Font(dir_, &font, &why));
  EXPECT_EQ(why, "cannot use the font " + (dir_ / "cp865-8x8.psf.gz").string() +
                     ": its glyphs are 8x16, not 8x8");
}

TEST_F(FontFolder, RefusesACorruptGzipFile) {
  // A valid gzip header of ten bytes, then data that no deflate stream can start with. The file
  // thus opens as gzip and fails only when it is read.
  std::vector<uint8_t> bytes = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03, 0xFF, 0xFF, 0xFF};
  WritePlain("cp865-8x8.psf.gz", bytes);
  WriteGzip("cp850-8x8.psf.gz", Psf1(0x00, 8, 256));
  Font8x8 font{};
  std::string why;
  EXPECT_FALSE(LoadCp437Font(dir_, &font, &why));
  // Only the start of the message is compared, since the reason after it is not fixed by this
  // test.
  EXPECT_EQ(why.rfind("cannot read the font " + (dir_ / "cp865-8x8.psf.gz").string() + ": ", 0), 0u)
      << why;
}

}  // namespace
}  // namespace screens

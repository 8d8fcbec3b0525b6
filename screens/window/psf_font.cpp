// PSF font reading and the assembly of the code page 437 font.
#include "screens/window/psf_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace screens {
namespace {

constexpr size_t kGlyphCount = 256;
constexpr size_t kGlyphBytes = 8;
constexpr size_t kMaxFontFileBytes = 1 << 20;  // console fonts are a few kilobytes

// The little-endian 32-bit value at offset of bytes (the caller checked the length).
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Copies 256 glyphs of 8 bytes each from bytes at offset; false when the bytes end first.
bool CopyGlyphs(const std::vector<uint8_t>& bytes, size_t offset, Font8x8* font,
                std::string* why) {
  if (bytes.size() < offset || bytes.size() - offset < kGlyphCount * kGlyphBytes) {
    *why = "the font ends before its 256th glyph";
    return false;
  }
  for (size_t i = 0; i < kGlyphCount; ++i) {
    std::memcpy((*font)[i].data(), bytes.data() + offset + i * kGlyphBytes, kGlyphBytes);
  }
  return true;
}

// Reads a whole file, undoing gzip compression when it has it; false with *why.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    *why = "no 8x8 console font at " + path + " (it comes with Debian's console-data)";
    return false;
  }
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) {
    *why = "cannot open the font " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buffer[4096];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0 && bytes->size() <= kMaxFontFileBytes) {
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  int code = Z_OK;
  std::string zlib_error = got < 0 ? gzerror(file, &code) : "";
  gzclose(file);
  if (got < 0) {
    *why = "cannot read the font " + path + ": " + zlib_error;
    return false;
  }
  if (bytes->size() > kMaxFontFileBytes) {
    *why = "the font " + path + " is too large for an 8x8 console font";
    return false;
  }
  return true;
}

// Reads and parses one font file of dir; false with a line naming the file.
bool LoadFont(const std::string& dir, const char* name, Font8x8* font, std::string* why) {
  std::string path = dir + "/" + name;
  std::vector<uint8_t> bytes;
  if (!ReadFontFile(path, &bytes, why)) return false;
  std::string reason;
  if (!ParsePsf8x8(bytes, font, &reason)) {
    *why = "cannot use the font " + path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace

bool ParsePsf8x8(const std::vector<uint8_t>& bytes, Font8x8* font, std::string* why) {
  // Version 1: 0x36 0x04, mode, glyph height; glyphs 8 pixels wide, 256 or 512 of them.
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    if (bytes[3] != kGlyphBytes) {
      *why = "its glyphs are 8x" + std::to_string(bytes[3]) + ", not 8x8";
      return false;
    }
    return CopyGlyphs(bytes, 4, font, why);
  }
  // Version 2: magic, version, header size, flags, glyph count, bytes per glyph, height, width.
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
      bytes[3] == 0x86) {
    if (bytes.size() < 32) {
      *why = "the font ends inside its header";
      return false;
    }
    uint32_t header_size = Le32(bytes, 8);
    uint32_t glyph_count = Le32(bytes, 16);
    uint32_t glyph_bytes = Le32(bytes, 20);
    uint32_t height = Le32(bytes, 24);
    uint32_t width = Le32(bytes, 28);
    if (width != 8 || height != 8 || glyph_bytes != kGlyphBytes) {
      *why = "its glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
             ", not 8x8";
      return false;
    }
    if (glyph_count < kGlyphCount) {
      *why = "it has " + std::to_string(glyph_count) + " glyphs, not 256";
      return false;
    }
    return CopyGlyphs(bytes, header_size, font, why);
  }
  *why = "it is not a PSF font";
  return false;
}

Font8x8 AssembleCp437(const Font8x8& cp865, const Font8x8& cp850) {
  Font8x8 font = cp865;
  font[0x9B] = cp850[0xBD];  // cent sign (865: o with stroke)
  font[0x9D] = cp850[0xBE];  // yen sign (865: O with stroke)
  font[0xAF] = cp850[0xAF];  // right-pointing double angle quotation mark (865: currency sign)
  return font;
}

bool LoadCp437Font(const std::string& dir, Font8x8* font, std::string* why) {
  Font8x8 cp865{};
  Font8x8 cp850{};
  if (!LoadFont(dir, "cp865-8x8.psf.gz", &cp865, why)) return false;
  if (!LoadFont(dir, "cp850-8x8.psf.gz", &cp850, why)) return false;
  *font = AssembleCp437(cp865, cp850);
  return true;
}

}  // namespace screens

// The window screen's font: 8 x 8 console fonts in the PSF formats (versions 1 and 2), and
// the code page 437 font assembled at run time from two fonts of Debian's console-data.
#ifndef QUANDREL_SCREENS_WINDOW_PSF_FONT_H
#define QUANDREL_SCREENS_WINDOW_PSF_FONT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace screens {

// One 8 x 8 glyph: row 0 at the top, bit 7 of a row its leftmost pixel.
using Glyph8x8 = std::array<uint8_t, 8>;

// The 256 glyphs of a code page, indexed by character byte.
using Font8x8 = std::array<Glyph8x8, 256>;

// Where Debian's console-data keeps its fonts.
inline constexpr const char* kConsoleFontDir = "/usr/share/consolefonts";

// Reads the first 256 glyphs of a PSF font held in bytes; false with one plain line in *why
// when the bytes are no PSF font, its glyphs are not 8 x 8, or it holds fewer than 256.
bool ParsePsf8x8(const std::vector<uint8_t>& bytes, Font8x8* font, std::string* why);

// Code page 437 from the code page 865 font, which differs from it only at 0x9B, 0x9D and
// 0xAF; those three come from the code page 850 font (its 0xBD, 0xBE and 0xAF).
Font8x8 AssembleCp437(const Font8x8& cp865, const Font8x8& cp850);

// Reads cp865-8x8.psf.gz and cp850-8x8.psf.gz (gzip-compressed or plain) from dir and
// assembles code page 437; false with one plain line in *why naming the missing or broken
// file.
bool LoadCp437Font(const std::string& dir, Font8x8* font, std::string* why);

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_PSF_FONT_H

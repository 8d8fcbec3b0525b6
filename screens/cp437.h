// Code page 437 glyphs as Unicode, for screens that draw text: every one of the 256
// character bytes is a glyph (0x00 and 0xFF show as blanks), none is a control code.
#ifndef QUANDREL_SCREENS_CP437_H
#define QUANDREL_SCREENS_CP437_H

#include <cstdint>
#include <string>

namespace screens {

// The Unicode code point of the glyph of a code page 437 byte.
char32_t Cp437ToUnicode(uint8_t byte);

// A plain printable ASCII character that stands for the glyph, one column wide, for
// terminals that cannot show the glyphs.
char Cp437ToAscii(uint8_t byte);

// The byte to store for a typed character: 0x20-0x7E as themselves, 0x80-0xFF by their
// glyph; -1 for anything else (the control-code glyphs included, which are not typed).
int UnicodeToCp437(char32_t code_point);

// The glyph of a byte as UTF-8.
std::string Cp437ToUtf8(uint8_t byte);

// A code point as UTF-8.
std::string Utf8(char32_t code_point);

}  // namespace screens

#endif  // QUANDREL_SCREENS_CP437_H

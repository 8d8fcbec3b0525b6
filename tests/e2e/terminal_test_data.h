// Test data shared by the terminal tests: the glyph a terminal must show for each of the
// 256 character bytes (code page 437, written out here rather than taken from the
// program's own table), and bytes that would take a terminal over if they ever reached
// it raw.
#ifndef QUANDREL_TESTS_E2E_TERMINAL_TEST_DATA_H
#define QUANDREL_TESTS_E2E_TERMINAL_TEST_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The glyphs of the bytes 0x00 to 0xFF, 32 to a row (0x00 a blank, 0xFF a no-break space).
inline const char* const kGlyphRows[] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    " !\"#$%&'()*+,-./0123456789:;<=>?",
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// Clear screen, home, set the title, leave the alternate screen, reset, a C1 introducer,
// colour, line controls, a cursor position request, a terminal query, shift out.
inline constexpr char kEscapes[] =
    "\x1b[2J\x1b[H\x1b]2;pwned\x07\x1b[?1049l\x1b" "c\x9b" "31m\r\n\x08\x1b[6n\x1bP+q\x1b\\\x0e\x05";
// The glyphs of kEscapes.
inline constexpr char kEscapeGlyphs[] = "←[2J←[H←]2;pwned•←[?1049l←c¢31m♪◙◘←[6n←P+q←\\♫♣";

// Splits UTF-8 text into its characters, one string each.
inline std::vector<std::string> Utf8Chars(const std::string& text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

// The glyph of one byte, as UTF-8.
inline std::string Glyph(uint8_t byte) {
  static const std::vector<std::string> kAll = [] {
    std::vector<std::string> all;
    for (const char* row : kGlyphRows) {
      for (std::string& glyph : Utf8Chars(row)) all.push_back(glyph);
    }
    return all;
  }();
  return kAll.at(byte);
}

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_TERMINAL_TEST_DATA_H

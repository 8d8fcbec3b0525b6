// Hexadecimal numbers as the dialogs show and read them.
//
// The address fields read an address as people paste it: a leading 0x or 0X is a prefix,
// and a _ or ' between two digits is passed over ("0x1_0000_0000", "3'ffff'ff00"). The
// byte field reads a pattern as people type it (ReadHexPattern): pairs of digits, longer
// groups as bytes in the order typed, 0x numbers in the processor's byte order and ? for
// any byte. ScanHexGroups is the C library's scan format "%x %x %x %x %x %x %x %x", with
// one difference from some libraries: a leading 0x is no prefix there (the x ends the
// number, so "0x10 20" reads as 0); its values wrap, so a long run of digits keeps its
// last digits. The pattern reader reads a text of one- and two-digit groups as it does.
#ifndef QUANDREL_UI_HEX_TEXT_H
#define QUANDREL_UI_HEX_TEXT_H

#include <os2.h>

// The most numbers ScanHexGroups reads.
constexpr int MAX_HEX_GROUPS = 8;

// The characters of the prefix that an address may begin with, "0x".
constexpr int ADDRESS_PREFIX_CHARS = 2;

// Reads one address as the C library's strtoull reads a number in base 16, with digits
// grouped: white space is skipped, an optional + or - follows (a - negates the value
// modulo 2^64), then an optional prefix 0x or 0X (a prefix only where a digit follows
// it), then the longest run of hex digits of either case, in which one _ or ' may stand
// between two digits; the rest of the text is ignored. A value past 2^64 - 1 reads as
// 2^64 - 1, whatever its sign: it never wraps into a smaller address. True and *value set
// when a digit was read; false, with *value untouched, when none was (an empty text,
// blanks only, "zz", a lone sign, "_1").
bool ScanHexAddress(PCSZ text, ULONGLONG* value);

// True when the whole of text is one address as ScanHexAddress reads it: a digit is read
// and nothing follows the number.
bool IsHexAddress(PCSZ text);

// Reads up to MAX_HEX_GROUPS numbers as "%x %x %x %x %x %x %x %x": white space is skipped,
// an optional + or - follows (a - negates the value), then the longest run of hex digits;
// any white space, or none, stands between numbers. Reading stops after the eighth number,
// at the end of the text, or where a number should begin and none can be read. Returns
// how many were read (0 for a text of blanks); values[i] gets the low 16 bits.
USHORT ScanHexGroups(PCSZ text, USHORT values[MAX_HEX_GROUPS]);

// The most bytes a hex pattern holds, however they are grouped.
constexpr int MAX_HEX_PATTERN_BYTES = 8;

// A hex pattern as the byte field holds it: count bytes, each matching bytes[i], or any
// byte where care[i] is 0.
struct HexPattern {
  BYTE bytes[MAX_HEX_PATTERN_BYTES];
  BYTE care[MAX_HEX_PATTERN_BYTES];
  USHORT count;
};

// What the byte field's text says: a pattern to search for, nothing at all, or a pattern
// that cannot be meant as written.
enum class HexReading { Pattern, Nothing, Malformed };

// Reads the byte field. Groups follow one another with any white space or none between
// them, as ScanHexGroups reads them, up to MAX_HEX_GROUPS groups:
//   - one or two digits, after an optional sign: one byte, its value (a - negates it, so
//     "-1" is FF): "4d 5a", "f", "1 2 3";
//   - more digits, an even number: bytes in the order typed, "DEADBEEF" = DE AD BE EF;
//   - 0x or 0X and 1 to 16 digits: a number in the processor's byte order (lowest byte
//     first), in the smallest of 1, 2, 4 and 8 bytes that holds its digits, "0x1234" =
//     34 12, "0xDEADBEEF" = EF BE AD DE;
//   - ? or ??: a byte that may be anything.
// Reading stops after the last group, where no group begins (the rest of the text is
// ignored: "12 zz 34" is 12) or after MAX_HEX_GROUPS groups. Nothing when no group was
// read (blanks, "zz"). Malformed, with *pattern untouched, for a group of an odd number
// of digits above two ("1FF"), a 0x without digits or with more than 16, a sign before a
// longer group or before 0x, more than MAX_HEX_PATTERN_BYTES bytes in all, and a pattern
// whose first or last byte may be anything. Otherwise Pattern, in *pattern.
HexReading ReadHexPattern(PCSZ text, HexPattern* pattern);

// Writes the low digits hex digits of value (1 to 16), upper case, as "%0*llX" writes a
// value that fits in them, and a terminating zero; text needs room for digits + 1.
void FormatHexAddress(ULONGLONG value, int digits, PSZ text);

// Writes count bytes as "%2.2x " does for each in turn: two lower-case hex digits and a
// blank per byte, then a terminating zero; text needs room for 3 * count + 1.
void FormatHexBytes(const BYTE* bytes, USHORT count, PSZ text);

// Writes a hex pattern as FormatHexBytes writes its bytes, with ?? for a byte that may be
// anything, so that ReadHexPattern reads the text as the same pattern; text needs room
// for 3 * pattern.count + 1.
void FormatHexPattern(const HexPattern& pattern, PSZ text);

#endif  // QUANDREL_UI_HEX_TEXT_H

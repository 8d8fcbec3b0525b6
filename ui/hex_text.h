// Hexadecimal numbers as the dialogs show and read them.
//
// The address fields read an address as people paste it: a leading 0x or 0X is a prefix,
// and a _ or ' between two digits is passed over ("0x1_0000_0000", "3'ffff'ff00"). The
// byte field reads its numbers as the C library's scan format "%x %x %x %x %x %x %x %x"
// does, with one difference from some libraries: a leading 0x is no prefix there (the x
// ends the number, so "0x10 20" reads as 0); its values wrap, so a long run of digits
// keeps its last digits.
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

// Writes the low digits hex digits of value (1 to 16), upper case, as "%0*llX" writes a
// value that fits in them, and a terminating zero; text needs room for digits + 1.
void FormatHexAddress(ULONGLONG value, int digits, PSZ text);

// Writes count bytes as "%2.2x " does for each in turn: two lower-case hex digits and a
// blank per byte, then a terminating zero; text needs room for 3 * count + 1.
void FormatHexBytes(const BYTE* bytes, USHORT count, PSZ text);

#endif  // QUANDREL_UI_HEX_TEXT_H

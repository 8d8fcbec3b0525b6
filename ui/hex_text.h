// Hexadecimal numbers as the dialogs show and read them. The readers behave as the C
// library's scan formats "%lx" and "%x %x %x %x %x %x %x %x" do, with one difference
// from some libraries: a leading 0x is no prefix (the x ends the number, so "0x10" reads
// as 0). Values wrap modulo 2^32, so a long run of digits keeps its last digits.
#ifndef QUANDREL_UI_HEX_TEXT_H
#define QUANDREL_UI_HEX_TEXT_H

#include <os2.h>

// The most numbers ScanHexGroups reads.
constexpr int MAX_HEX_GROUPS = 8;

// Reads one number as "%lx": white space is skipped, an optional + or - follows (a -
// negates the value modulo 2^32), then the longest run of hex digits of either case;
// the rest of the text is ignored. True and *value set when a digit was read; false,
// with *value untouched, when none was (an empty text, blanks only, "zz", a lone sign).
bool ScanHexLong(PCSZ text, ULONG* value);

// Reads up to MAX_HEX_GROUPS numbers as "%x %x %x %x %x %x %x %x": each as ScanHexLong
// reads it, with any white space, or none, between them. Reading stops after the eighth
// number, at the end of the text, or where a number should begin and none can be read.
// Returns how many were read (0 for a text of blanks); values[i] gets the low 16 bits.
USHORT ScanHexGroups(PCSZ text, USHORT values[MAX_HEX_GROUPS]);

// Writes value as "%8.8lX" does: eight upper-case hex digits and a terminating zero.
void FormatHexLong(ULONG value, CHAR text[9]);

// Writes count bytes as "%2.2x " does for each in turn: two lower-case hex digits and a
// blank per byte, then a terminating zero; text needs room for 3 * count + 1.
void FormatHexBytes(const BYTE* bytes, USHORT count, PSZ text);

#endif  // QUANDREL_UI_HEX_TEXT_H

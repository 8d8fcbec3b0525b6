// Hexadecimal numbers of the dialogs: the readers and the formats.
#include "ui/hex_text.h"

namespace {

// The value of a hex digit of either case, or -1 for any other character.
int DigitValue(CHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for the white space that a scan skips: blank, tab, line feed, vertical tab, form
// feed and carriage return.
bool IsSpace(CHAR c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one number from text; returns the character after it, or null when none begins.
PCSZ ScanHexNumber(PCSZ text, ULONG* value) {
  while (IsSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  if (DigitValue(*text) < 0) return nullptr;
  ULONG v = 0;
  for (; DigitValue(*text) >= 0; ++text) v = v * 16 + static_cast<ULONG>(DigitValue(*text));
  *value = negative ? 0 - v : v;
  return text;
}

// The hex digit of a nibble in the given case.
CHAR NibbleDigit(int nibble, bool upper) {
  if (nibble < 10) return static_cast<CHAR>('0' + nibble);
  return static_cast<CHAR>((upper ? 'A' : 'a') + nibble - 10);
}

}  // namespace

// The address fields' reader.
bool ScanHexLong(PCSZ text, ULONG* value) { return ScanHexNumber(text, value) != nullptr; }

// The byte field's reader.
USHORT ScanHexGroups(PCSZ text, USHORT values[MAX_HEX_GROUPS]) {
  USHORT count = 0;
  ULONG value = 0;
  while (count < MAX_HEX_GROUPS && (text = ScanHexNumber(text, &value)) != nullptr) {
    values[count++] = static_cast<USHORT>(value);
  }
  return count;
}

// Shows an address in the dialogs' fields.
void FormatHexLong(ULONG value, CHAR text[9]) {
  for (int i = 0; i < 8; ++i) text[i] = NibbleDigit((value >> (28 - 4 * i)) & 0xF, true);
  text[8] = '\0';
}

// Shows a byte sequence in the byte field.
void FormatHexBytes(const BYTE* bytes, USHORT count, PSZ text) {
  for (USHORT i = 0; i < count; ++i) {
    *text++ = NibbleDigit(bytes[i] >> 4, false);
    *text++ = NibbleDigit(bytes[i] & 0xF, false);
    *text++ = ' ';
  }
  *text = '\0';
}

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

// True for the characters that may stand between two digits of an address.
bool IsDigitSeparator(CHAR c) { return c == '_' || c == '\''; }

// How a number is written: as a byte group (digits alone, wrapping) or as an address
// (a prefix, separators, no wrapping).
enum class NumberForm { Group, Address };

// Reads one number from text; returns the character after it, or null when none begins.
PCSZ ScanHexNumber(PCSZ text, NumberForm form, ULONGLONG* value) {
  const bool address = form == NumberForm::Address;
  while (IsSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  if (address && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      DigitValue(text[2]) >= 0) {
    text += ADDRESS_PREFIX_CHARS;
  }
  if (DigitValue(*text) < 0) return nullptr;
  ULONGLONG v = 0;
  bool past = false;  // more digits than 64 bits hold
  for (;;) {
    if (address && IsDigitSeparator(*text) && DigitValue(text[1]) >= 0) ++text;
    const int digit = DigitValue(*text);
    if (digit < 0) break;
    past = past || v > (~ULONGLONG{0} >> 4);
    v = v * 16 + static_cast<ULONGLONG>(digit);
    ++text;
  }
  if (address && past) {
    *value = ~ULONGLONG{0};
  } else {
    *value = negative ? 0 - v : v;
  }
  return text;
}

// The hex digit of a nibble in the given case.
CHAR NibbleDigit(int nibble, bool upper) {
  if (nibble < 10) return static_cast<CHAR>('0' + nibble);
  return static_cast<CHAR>((upper ? 'A' : 'a') + nibble - 10);
}

}  // namespace

// The address fields' reader.
bool ScanHexAddress(PCSZ text, ULONGLONG* value) {
  return ScanHexNumber(text, NumberForm::Address, value) != nullptr;
}

// The check of an address given whole, as on the command line.
bool IsHexAddress(PCSZ text) {
  ULONGLONG value = 0;
  PCSZ end = ScanHexNumber(text, NumberForm::Address, &value);
  return end && *end == '\0';
}

// The byte field's reader.
USHORT ScanHexGroups(PCSZ text, USHORT values[MAX_HEX_GROUPS]) {
  USHORT count = 0;
  ULONGLONG value = 0;
  while (count < MAX_HEX_GROUPS &&
         (text = ScanHexNumber(text, NumberForm::Group, &value)) != nullptr) {
    values[count++] = static_cast<USHORT>(value);
  }
  return count;
}

// Shows an address in the dialogs' fields.
void FormatHexAddress(ULONGLONG value, int digits, PSZ text) {
  for (int i = 0; i < digits; ++i) {
    text[i] = NibbleDigit(static_cast<int>((value >> (4 * (digits - 1 - i))) & 0xF), true);
  }
  text[digits] = '\0';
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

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

// The most digits a 0x number of the byte field holds: eight bytes.
constexpr int kMaxNumberDigits = 2 * MAX_HEX_PATTERN_BYTES;

// How a group of the byte field is written: its sign ('+', '-' or none, 0), its 0x prefix
// and its digits.
struct GroupForm {
  CHAR sign;
  bool prefix;
  int digits;
};

// How many bytes a group of the byte field stands for; 0 when it is malformed.
int GroupBytes(const GroupForm& form) {
  if (form.prefix) {
    if (form.sign || form.digits == 0 || form.digits > kMaxNumberDigits) return 0;
    int bytes = 1;
    while (2 * bytes < form.digits) bytes *= 2;
    return bytes;
  }
  if (form.digits <= 2) return 1;
  if (form.sign || form.digits % 2 != 0) return 0;
  return form.digits / 2;
}

// The value of the count hex digits at text.
ULONGLONG DigitsValue(PCSZ text, int count) {
  ULONGLONG v = 0;
  for (int i = 0; i < count; ++i) v = v * 16 + static_cast<ULONGLONG>(DigitValue(text[i]));
  return v;
}

// Byte i of a well-formed group whose digits begin at digits: of a 0x number, lowest byte
// first; of a longer group, in the order typed; of one or two digits, their value, negated
// after a - as the scan format negates it.
BYTE GroupByte(const GroupForm& form, PCSZ digits, int i) {
  if (form.prefix) return static_cast<BYTE>(DigitsValue(digits, form.digits) >> (8 * i));
  if (form.digits > 2) return static_cast<BYTE>(DigitsValue(digits + 2 * i, 2));
  const ULONGLONG value = DigitsValue(digits, form.digits);
  return static_cast<BYTE>(form.sign == '-' ? 0 - value : value);
}

// Appends a byte to pattern, care 0 for a byte that may be anything; false when the
// pattern is full.
bool AppendByte(HexPattern* pattern, BYTE byte, BYTE care) {
  if (pattern->count == MAX_HEX_PATTERN_BYTES) return false;
  pattern->bytes[pattern->count] = byte;
  pattern->care[pattern->count] = care;
  ++pattern->count;
  return true;
}

// What reading one group of the byte field found.
enum class GroupOutcome { Read, None, Malformed };

// Reads the group at *text into pattern and moves *text past it; None, with *text as it
// was, where no group begins.
GroupOutcome ReadGroup(PCSZ* text, HexPattern* pattern) {
  PCSZ p = *text;
  while (IsSpace(*p)) ++p;
  if (*p == '?') {
    *text = p + (p[1] == '?' ? 2 : 1);
    return AppendByte(pattern, 0, 0) ? GroupOutcome::Read : GroupOutcome::Malformed;
  }
  GroupForm form = {0, false, 0};
  if (*p == '+' || *p == '-') form.sign = *p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    form.prefix = true;
    p += ADDRESS_PREFIX_CHARS;
  }
  PCSZ digits = p;
  while (DigitValue(*p) >= 0) ++p;
  form.digits = static_cast<int>(p - digits);
  if (form.digits == 0 && !form.prefix) return GroupOutcome::None;
  const int bytes = GroupBytes(form);
  if (bytes == 0) return GroupOutcome::Malformed;
  for (int i = 0; i < bytes; ++i) {
    if (!AppendByte(pattern, GroupByte(form, digits, i), 1)) return GroupOutcome::Malformed;
  }
  *text = p;
  return GroupOutcome::Read;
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

// The byte field's reader: group after group, then the checks of the whole pattern.
HexReading ReadHexPattern(PCSZ text, HexPattern* pattern) {
  HexPattern read = {};
  for (int group = 0; group < MAX_HEX_GROUPS; ++group) {
    const GroupOutcome outcome = ReadGroup(&text, &read);
    if (outcome == GroupOutcome::Malformed) return HexReading::Malformed;
    if (outcome == GroupOutcome::None) break;
  }
  if (read.count == 0) return HexReading::Nothing;
  if (read.care[0] == 0 || read.care[read.count - 1] == 0) return HexReading::Malformed;
  *pattern = read;
  return HexReading::Pattern;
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

// Shows the stored pattern in the byte field.
void FormatHexPattern(const HexPattern& pattern, PSZ text) {
  FormatHexBytes(pattern.bytes, pattern.count, text);
  for (USHORT i = 0; i < pattern.count; ++i) {
    if (pattern.care[i] == 0) text[3 * i] = text[3 * i + 1] = '?';
  }
}

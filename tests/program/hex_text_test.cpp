// The dialogs' number readers and formats, checked against tables and against the C
// library's strtoull, sscanf and snprintf wherever the two must agree.
#include "ui/hex_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr ULONGLONG kAll = ~ULONGLONG{0};

// What the C library's strtoull reads from text in base 16, as (read, value).
std::pair<bool, ULONGLONG> LibraryAddress(const std::string& text) {
  char* end = nullptr;
  const ULONGLONG value = std::strtoull(text.c_str(), &end, 16);
  const bool read = end != text.c_str();
  return {read, read ? value : 0};
}

// What the C library's eight-number format reads from text, low 16 bits of each value.
std::vector<USHORT> LibraryGroups(const std::string& text) {
  unsigned v[8] = {};
  // Conversion stops at the first group that fails, so n counts the groups before it. On empty or
  // blank text n is EOF, which is negative, and the loop below adds nothing.
  int n = std::sscanf(text.c_str(), "%x %x %x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3],
                      &v[4], &v[5], &v[6], &v[7]);
  std::vector<USHORT> values;
  for (int i = 0; i < n; ++i) values.push_back(static_cast<USHORT>(v[i]));
  return values;
}

// What ScanHexGroups reads from text.
std::vector<USHORT> OurGroups(const std::string& text) {
  USHORT v[MAX_HEX_GROUPS] = {};
  USHORT n = ScanHexGroups(text.c_str(), v);
  return std::vector<USHORT>(v, v + n);
}

// A text of 0 to 25 characters drawn from alphabet.
std::string RandomText(std::mt19937& random, const std::string& alphabet) {
  std::string text;
  int length = static_cast<int>(random() % 26);
  for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
  return text;
}

// True when the C library must read an address in text as we do: it knows no digits
// grouped with _ or '.
bool LibraryMustAgreeOnAddress(const std::string& text) {
  return text.find_first_of("_'") == std::string::npos;
}

// True when the C library must read byte groups in text as we do: it takes a 0x after
// the sign as a prefix, and it saturates digit runs of more than 16 significant digits,
// where we keep the low digits.
bool LibraryMustAgreeOnGroups(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    bool numberStart = i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]));
    if (numberStart && text[i] == '0' && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      return false;
    }
  }
  size_t run = 0;
  bool significant = false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      run = 0;
      significant = false;
      continue;
    }
    significant = significant || c != '0';
    if (significant && ++run > 16) return false;
  }
  return true;
}

// One text, whether an address is read from it and which.
struct AddressRow {
  const char* text;
  bool read;
  ULONGLONG value;
};

// Checks the address reader on rows, and against the C library where it must agree.
void CheckAddressRows(const std::vector<AddressRow>& rows, bool withLibrary) {
  for (const AddressRow& row : rows) {
    ULONGLONG value = 0xDEADBEEF;
    EXPECT_EQ(ScanHexAddress(row.text, &value), row.read) << "text '" << row.text << "'";
    EXPECT_EQ(value, row.read ? row.value : 0xDEADBEEF) << "text '" << row.text << "'";
    if (!withLibrary) continue;
    ASSERT_TRUE(LibraryMustAgreeOnAddress(row.text));
    EXPECT_EQ(LibraryAddress(row.text), std::make_pair(row.read, row.read ? row.value : 0))
        << "the C library on '" << row.text << "'";
  }
}

TEST(HexText, AddressReaderReadsAsTheLibraryDoes) {
  CheckAddressRows(
      {
          {"00000000", true, 0},          {"000B8000", true, 0xB8000},
          {"b8000", true, 0xB8000},       {"FFFF00", true, 0xFFFF00},
          {"FFFF01", true, 0xFFFF01},     {"FFFFFFFF", true, 0xFFFFFFFF},
          {"  20", true, 0x20},           {"20zz", true, 0x20},
          {"-1", true, kAll},             {"+1a", true, 0x1A},
          {"\t\n\v\f\r7", true, 7},       {"1000000", true, 0x1000000},
          {"-FFFFFFFF", true, kAll - 0xFFFFFFFE},
          {"aBcDeF", true, 0xABCDEF},
          {"1 2", true, 1},               {"", false, 0},
          {"   ", false, 0},              {"zz", false, 0},
          {"-", false, 0},                {"+", false, 0},
          {"- 5", false, 0},              {"+-5", false, 0},
          {",1", false, 0},               {"123456789", true, 0x123456789},
          {"00000000000000000000001f", true, 0x1F},
          // A prefix, where a digit follows it.
          {"0x10", true, 0x10},           {"0X1f", true, 0x1F},
          {"0x1000123", true, 0x1000123}, {"  0x20", true, 0x20},
          {"-0x10", true, kAll - 0xF},    {"+0xA", true, 0xA},
          {"0x", true, 0},                {"0xg", true, 0},
          {"0x 5", true, 0},              {"0x0x5", true, 0},
          {"x10", false, 0},              {"0x000000000000000000001F", true, 0x1F},
          // 64 bits, and no more.
          {"3FFFFFF00", true, 0x3FFFFFF00},
          {"FFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFF},
          {"FFFFFFFFFFFFFFFF", true, kAll},
          {"10000000000000000", true, kAll},
          {"123456789abcdef0123456789", true, kAll},
          {"-10000000000000000", true, kAll},
      },
      true);
}

TEST(HexText, AddressDigitsMayBeGroupedWithUnderscoresAndQuotes) {
  CheckAddressRows(
      {
          {"0x1_0000_0000", true, 0x100000000},
          {"3'ffff'ff00", true, 0x3FFFFFF00},
          {"1_0'0", true, 0x100},
          {"1__0", true, 1},
          {"1_'0", true, 1},
          {"1_", true, 1},
          {"1_g", true, 1},
          {"_1", false, 0},
          {"'1", false, 0},
          {"0x_1", true, 0},
          {"-_1", false, 0},
          {"-1_0", true, kAll - 0xF},
          {"ffff_ffff_ffff_ffff_f", true, kAll},
      },
      false);
}

TEST(HexText, AWholeAddressIsNothingButTheAddress) {
  struct Row {
    const char* text;
    bool whole;
  } rows[] = {
      {"B8000", true},    {"0x1000123", true}, {"0x1_0000_0000", true}, {"  20", true},
      {"-1", true},       {"zz", false},       {"", false},             {"20zz", false},
      {"20 ", false},     {"1_", false},       {"0x", false},           {"0xzz", false},
      {"1 2", false},     {"_", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsHexAddress(row.text), row.whole) << "'" << row.text << "'";
  }
}

TEST(HexText, ALeadingZeroXIsAPrefixOfAnAddressAlone) {
  ULONGLONG value = 5;
  EXPECT_TRUE(ScanHexAddress("0x10", &value));
  EXPECT_EQ(value, 0x10u);
  EXPECT_EQ(OurGroups("0x10 20"), std::vector<USHORT>{0});
  EXPECT_FALSE(LibraryMustAgreeOnGroups("0x10"));
}

TEST(HexText, GroupReaderReadsAsTheScanFormatDoes) {
  struct Row {
    const char* text;
    std::vector<USHORT> values;
  } rows[] = {
      {"4d 5a", {0x4D, 0x5A}},
      {"4D   5A", {0x4D, 0x5A}},
      {"4d5a", {0x4D5A}},
      {"1FF", {0x1FF}},
      {"12 zz 34", {0x12}},
      {"zz", {}},
      {"   ", {}},
      {"", {}},
      {"-1", {0xFFFF}},
      {"1-2", {1, 0xFFFE}},
      {"1,2", {1}},
      {"1 - 2", {1}},
      {"01 02 03 04 05 06 07 08", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"01 02 03 04 05 06 07 08 09", {1, 2, 3, 4, 5, 6, 7, 8}},
      {" \t41\t42 ", {0x41, 0x42}},
      {"+a +b", {0xA, 0xB}},
      {"123456789ABCDEF0", {0xDEF0}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OurGroups(row.text), row.values) << "text '" << row.text << "'";
    ASSERT_TRUE(LibraryMustAgreeOnGroups(row.text));
    EXPECT_EQ(LibraryGroups(row.text), row.values) << "the C library on '" << row.text << "'";
  }
}

TEST(HexText, LongDigitRunsOfGroupsKeepTheirLastDigitsAndAddressesDoNotWrap) {
  USHORT v[MAX_HEX_GROUPS];
  ASSERT_EQ(ScanHexGroups("0123456789abcdef0123456789abcd5a", v), 1);
  EXPECT_EQ(v[0] & 0xFF, 0x5A);
  ULONGLONG value = 0;
  ASSERT_TRUE(ScanHexAddress("123456789abcdef0123456789", &value));
  EXPECT_EQ(value, kAll) << "the largest address, not its last digits";
}

TEST(HexText, RandomTextsReadAsTheCLibraryReadsThem) {
  std::mt19937 random(20240601);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(random, " \t+-0123456789abcdefABCDEFxXgz,.");
    ASSERT_TRUE(LibraryMustAgreeOnAddress(text));
    ULONGLONG value = 0;
    bool read = ScanHexAddress(text.c_str(), &value);
    ASSERT_EQ(std::make_pair(read, read ? value : 0), LibraryAddress(text)) << "'" << text << "'";
    if (!LibraryMustAgreeOnGroups(text)) continue;
    ++compared;
    ASSERT_EQ(OurGroups(text), LibraryGroups(text)) << "'" << text << "'";
  }
  EXPECT_GT(compared, 10000);
}

// What ReadHexPattern makes of text: "malformed", "nothing" or the pattern as the field
// shows it back ("de ad ?? ef ").
std::string PatternReading(const std::string& text) {
  HexPattern pattern = {};
  switch (ReadHexPattern(text.c_str(), &pattern)) {
    case HexReading::Malformed:
      return "malformed";
    case HexReading::Nothing:
      return "nothing";
    case HexReading::Pattern:
      break;
  }
  CHAR shown[3 * MAX_HEX_PATTERN_BYTES + 1];
  FormatHexPattern(pattern, shown);
  return shown;
}

TEST(HexText, TheByteFieldReadsPatternsAsPeopleTypeThem) {
  struct Row {
    const char* text;
    const char* reading;
  } rows[] = {
      // Pairs, and the groups of one digit, as they always read.
      {"de ad be ef", "de ad be ef "},
      {"4D   5A", "4d 5a "},
      {"f", "0f "},
      {"1 2 3", "01 02 03 "},
      {" \t41\t42 ", "41 42 "},
      {"-1", "ff "},
      {"+a +b", "0a 0b "},
      {"1-2", "01 fe "},
      {"12 zz 34", "12 "},
      {"1,2", "01 "},
      {"1 - 2", "01 "},
      {"1 2 3 4 5 6 7 8 9", "01 02 03 04 05 06 07 08 "},
      {"zz", "nothing"},
      {"   ", "nothing"},
      {"", "nothing"},
      {"- 1", "nothing"},
      // Longer groups: bytes in the order typed.
      {"DEADBEEF", "de ad be ef "},
      {"CAFE", "ca fe "},
      {"4d5a", "4d 5a "},
      {"4d5a ?? 90", "4d 5a ?? 90 "},
      {"0102030405060708", "01 02 03 04 05 06 07 08 "},
      {"de adbe ef", "de ad be ef "},
      // 0x: a number, lowest byte first, in 1, 2, 4 or 8 bytes.
      {"0xDEADBEEF", "ef be ad de "},
      {"0x1234", "34 12 "},
      {"0x1", "01 "},
      {"0X7f", "7f "},
      {"0x123", "23 01 "},
      {"0x12345", "45 23 01 00 "},
      {"0x0001", "01 00 "},
      {"0x123456789", "89 67 45 23 01 00 00 00 "},
      {"0xFFFFFFFFFFFFFFFF", "ff ff ff ff ff ff ff ff "},
      {"0x1234 56", "34 12 56 "},
      {"00x10", "00 "},
      // Bytes that may be anything, inside the pattern.
      {"4d 5a ?? ?? 50 45", "4d 5a ?? ?? 50 45 "},
      {"FF ? ? 07 2A", "ff ?? ?? 07 2a "},
      {"4d??5a", "4d ?? 5a "},
      {"41 ??? 42", "41 ?? ?? 42 "},
      // Malformed.
      {"1FF", "malformed"},
      {"123", "malformed"},
      {"4d 5a 123", "malformed"},
      {"12345", "malformed"},
      {"0x", "malformed"},
      {"0xg", "malformed"},
      {"41 0x", "malformed"},
      {"0x12345678901234567", "malformed"},
      {"01 02 03 04 05 06 07 0809", "malformed"},
      {"0102030405060708 09", "malformed"},
      {"0x1234567890 1234", "malformed"},
      {"0123456789abcdef0123456789abcd5a", "malformed"},
      {"??", "malformed"},
      {"?", "malformed"},
      {"?? 4d", "malformed"},
      {"4d ??", "malformed"},
      {"4d ?", "malformed"},
      {"4d ?? zz", "malformed"},
      {"-DEAD", "malformed"},
      {"+4d5a", "malformed"},
      {"-0x10", "malformed"},
      {"+0x10", "malformed"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PatternReading(row.text), row.reading) << "text '" << row.text << "'";
  }
}

TEST(HexText, AMalformedPatternLeavesWhatItWasGivenUntouched) {
  HexPattern pattern = {{0x11, 0x22}, {1, 1}, 2};
  EXPECT_EQ(ReadHexPattern("1FF", &pattern), HexReading::Malformed);
  EXPECT_EQ(ReadHexPattern("zz", &pattern), HexReading::Nothing);
  EXPECT_EQ(pattern.count, 2);
  EXPECT_EQ(pattern.bytes[1], 0x22);
}

TEST(HexText, TextsOfPairsReadAsTheScanFormatReadsThem) {
  std::mt19937 random(20270102);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(random, " \t+-0123456789abcdefABCDEFgz,.");
    size_t run = 0, longest = 0;
    for (char c : text) {
      run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest > 2) continue;
    ++compared;
    std::string scanned;
    for (USHORT value : OurGroups(text)) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%2.2x ", value & 0xFF);
      scanned += pair;
    }
    ASSERT_EQ(PatternReading(text), scanned.empty() ? "nothing" : scanned) << "'" << text << "'";
  }
  EXPECT_GT(compared, 4000);
}

TEST(HexText, APatternShownBackReadsAsItself) {
  const HexPattern patterns[] = {
      {{0x4D}, {1}, 1},
      {{0xDE, 0, 0xBE, 0xEF}, {1, 0, 1, 1}, 4},
      {{1, 0, 0, 0, 0, 0, 0, 8}, {1, 0, 0, 0, 0, 0, 0, 1}, 8},
  };
  for (const HexPattern& pattern : patterns) {
    CHAR shown[3 * MAX_HEX_PATTERN_BYTES + 1];
    FormatHexPattern(pattern, shown);
    HexPattern read = {};
    ASSERT_EQ(ReadHexPattern(shown, &read), HexReading::Pattern) << shown;
    ASSERT_EQ(read.count, pattern.count) << shown;
    for (USHORT i = 0; i < read.count; ++i) {
      EXPECT_EQ(read.care[i] != 0, pattern.care[i] != 0) << shown << " byte " << i;
      if (pattern.care[i]) {
        EXPECT_EQ(read.bytes[i], pattern.bytes[i]) << shown << " byte " << i;
      }
    }
  }
}

TEST(HexText, AddressesFormatAsEightUpperCaseDigits) {
  for (ULONG value : {0x0u, 0xB8000u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu, 0xABCDEF12u}) {
    CHAR ours[9];
    FormatHexAddress(value, 8, ours);
    char library[16];
    std::snprintf(library, sizeof library, "%8.8lX", static_cast<unsigned long>(value));
    EXPECT_STREQ(ours, library);
  }
}

TEST(HexText, WiderAddressesFormatInTheDigitsAsked) {
  struct Row {
    ULONGLONG value;
    int digits;
  } rows[] = {{0x100000000, 9},      {0x3FFFFFFFF, 9},       {0xB8000, 9},
              {0xFFFFFFFFFFFFF, 13}, {0x123456789ABCD, 13},  {0x1, 13},
              {kAll, 16},            {0x2FFFFFFFC, 10}};
  for (const Row& row : rows) {
    CHAR ours[17];
    FormatHexAddress(row.value, row.digits, ours);
    char library[24];
    std::snprintf(library, sizeof library, "%0*llX", row.digits,
                  static_cast<unsigned long long>(row.value));
    EXPECT_STREQ(ours, library) << row.digits << " digits";
  }
  CHAR low[9];
  FormatHexAddress(0x123456789, 8, low);
  EXPECT_STREQ(low, "23456789") << "the low digits";
}

TEST(HexText, BytesFormatAsLowerCasePairsEachFollowedByABlank) {
  const BYTE bytes[] = {0x4D, 0x5A, 0x00, 0xFF, 0x0A, 0xA0, 0x12, 0xC3};
  // Three characters for each of the eight bytes, and the terminating null.
  CHAR ours[3 * 8 + 1];
  std::string library;
  // The string library holds the expected text for n bytes and grows only after the comparison, so
  // n = 0 expects an empty string. The check n < 8 keeps the last round from reading bytes[8].
  for (USHORT n = 0; n <= 8; ++n) {
    FormatHexBytes(bytes, n, ours);
    EXPECT_EQ(std::string(ours), library) << n << " bytes";
    if (n < 8) {
      char pair[8];
      std::snprintf(pair, sizeof pair, "%2.2x ", bytes[n]);
      library += pair;
    }
  }
  FormatHexBytes(bytes, 2, ours);
  EXPECT_STREQ(ours, "4d 5a ");
}

}  // namespace

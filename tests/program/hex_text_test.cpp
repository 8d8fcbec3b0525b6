// The dialogs' number readers and formats, checked against tables and against the C
// library's sscanf and snprintf wherever the two must agree.
#include "ui/hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// What the C library's "%lx" reads from text, as (read, value modulo 2^32).
std::pair<bool, ULONG> LibraryLong(const std::string& text) {
  unsigned long value = 0;
  // sscanf returns 0 when the text starts with no number and EOF when it is empty or blank; both
  // count as not read.
  bool read = std::sscanf(text.c_str(), "%lx", &value) == 1;
  // A failed read leaves value at 0, so the pair is then (false, 0). The cast keeps the low 32
  // bits: "123456789" gives 0x23456789.
  return {read, static_cast<ULONG>(value)};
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

// True when the C library must read text as we do: it takes a 0x after the sign as a
// prefix, and it saturates digit runs of more than 16 significant digits, where we keep
// the low digits.
bool LibraryMustAgree(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A 0x matters only where a number can begin: in "10x" the 0 continues a digit run, so the
    // library sees no prefix there.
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
    // Leading zeros do not count, so "00000000000000000000001f" is a run of 2 and stays
    // comparable; the 17th digit counted from the first nonzero one ends the agreement.
    significant = significant || c != '0';
    if (significant && ++run > 16) return false;
  }
  return true;
}

TEST(HexText, LongReaderReadsAsTheScanFormatDoes) {
  struct Row {
    const char* text;
    bool read;
    ULONG value;
  } rows[] = {
      {"00000000", true, 0},          {"000B8000", true, 0xB8000},
      {"b8000", true, 0xB8000},       {"FFFF00", true, 0xFFFF00},
      {"FFFF01", true, 0xFFFF01},     {"FFFFFFFF", true, 0xFFFFFFFF},
      {"  20", true, 0x20},           {"20zz", true, 0x20},
      {"-1", true, 0xFFFFFFFF},       {"+1a", true, 0x1A},
      {"\t\n\v\f\r7", true, 7},       {"1000000", true, 0x1000000},
      {"-FFFFFFFF", true, 1},         {"aBcDeF", true, 0xABCDEF},
      {"1 2", true, 1},               {"", false, 0},
      {"   ", false, 0},              {"zz", false, 0},
      {"-", false, 0},                {"+", false, 0},
      {"- 5", false, 0},              {"+-5", false, 0},
      {",1", false, 0},               {"123456789", true, 0x23456789},
      {"00000000000000000000001f", true, 0x1F},
  };
  for (const Row& row : rows) {
    // The preset must survive a failed read, which shows that ScanHexLong writes the value only on
    // success.
    ULONG value = 0xDEADBEEF;
    EXPECT_EQ(ScanHexLong(row.text, &value), row.read) << "text '" << row.text << "'";
    EXPECT_EQ(value, row.read ? row.value : 0xDEADBEEF) << "text '" << row.text << "'";
    // A row outside the agreed texts would make the comparison with the library below meaningless.
    ASSERT_TRUE(LibraryMustAgree(row.text));
    EXPECT_EQ(LibraryLong(row.text), std::make_pair(row.read, row.read ? row.value : 0))
        << "the C library on '" << row.text << "'";
  }
}

TEST(HexText, ALeadingZeroXIsNoPrefix) {
  ULONG value = 5;
  EXPECT_TRUE(ScanHexLong("0x10", &value));
  // The digit run ends at the x, so only the 0 before it is read.
  EXPECT_EQ(value, 0u);
  // The x stops the group reader for good, so the 20 never becomes a second group.
  EXPECT_EQ(OurGroups("0x10 20"), std::vector<USHORT>{0});
  EXPECT_FALSE(LibraryMustAgree("0x10"));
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
    // A sign can start a group without a blank before it, so "1-2" gives 1 and 0xFFFE, while a
    // comma or a lone minus ends the reading.
    EXPECT_EQ(OurGroups(row.text), row.values) << "text '" << row.text << "'";
    ASSERT_TRUE(LibraryMustAgree(row.text));
    EXPECT_EQ(LibraryGroups(row.text), row.values) << "the C library on '" << row.text << "'";
  }
}

TEST(HexText, LongDigitRunsKeepTheirLastDigits) {
  USHORT v[MAX_HEX_GROUPS];
  // Thirty-two digits make one group, not several. The library saturates on such a run, so the
  // expected digits are written out here.
  ASSERT_EQ(ScanHexGroups("0123456789abcdef0123456789abcd5a", v), 1);
  EXPECT_EQ(v[0] & 0xFF, 0x5A);
  ULONG value = 0;
  ASSERT_TRUE(ScanHexLong("123456789abcdef0123456789", &value));
  EXPECT_EQ(value, 0x23456789u);
}

TEST(HexText, RandomTextsReadAsTheCLibraryReadsThem) {
  const char alphabet[] = " \t+-0123456789abcdefABCDEFxXgz,.";
  std::mt19937 random(20240601);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int length = static_cast<int>(random() % 26);
    // Subtracting 1 leaves out the terminating null, which would cut the text short at c_str().
    for (int j = 0; j < length; ++j) text += alphabet[random() % (sizeof alphabet - 1)];
    if (!LibraryMustAgree(text)) continue;
    ++compared;
    ULONG value = 0;
    bool read = ScanHexLong(text.c_str(), &value);
    ASSERT_EQ(std::make_pair(read, read ? value : 0), LibraryLong(text)) << "'" << text << "'";
    ASSERT_EQ(OurGroups(text), LibraryGroups(text)) << "'" << text << "'";
  }
  // Guards against a filter that rejects too much: more than half of the 20000 texts must really
  // be compared.
  EXPECT_GT(compared, 10000);
}

TEST(HexText, AddressesFormatAsEightUpperCaseDigits) {
  for (ULONG value : {0x0u, 0xB8000u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu, 0xABCDEF12u}) {
    CHAR ours[9];
    FormatHexLong(value, ours);
    char library[16];
    std::snprintf(library, sizeof library, "%8.8lX", static_cast<unsigned long>(value));
    EXPECT_STREQ(ours, library);
  }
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

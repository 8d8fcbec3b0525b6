// The text search's patterns: the (?i) prefix, what follows it, and how much of a typed
// text a search takes.
#include "ui/search_patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how a typed text becomes a pattern, and how many typed characters a search uses. The
// prefix counts only as exact, lower-case text at the very start, and is removed once: "(?i)(?i)"
// looks for a literal "(?i)", caseless. The bytes are compared by length, not up to a terminator,
// and every care entry within that length must be 1.
TEST(SearchPatterns, ATextIsExactOrAfterThePrefixCaseless) {
  struct Row {
    const char* text;
    const char* bytes;  // what the pattern looks for
    bool caseless;
  } rows[] = {
      {"Needle", "Needle", false},
      {"(?i)Needle", "Needle", true},
      {"(?i)(?i)", "(?i)", true},
      {"(?I)x", "(?I)x", false},
      {" (?i)x", " (?i)x", false},
      {"x(?i)", "x(?i)", false},
      {"(?i", "(?i", false},
      {"(?i)", "", true},
      {"", "", false},
      {"(?i)abcdefghijklmnop", "abcdefghijklmnop", true},
  };
  for (const Row& row : rows) {
    const SearchPattern pattern = TextPattern(row.text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pattern.bytes), pattern.length),
              row.bytes)
        << "'" << row.text << "'";
    EXPECT_EQ(pattern.caseless != 0, row.caseless) << "'" << row.text << "'";
    for (SHORT i = 0; i < pattern.length; ++i) EXPECT_EQ(pattern.care[i], 1) << row.text;
  }
}

TEST(SearchPatterns, ASearchTakesSixteenCharactersAfterThePrefixOrWithoutIt) {
  struct Row {
    const char* text;
    // Counts characters of the typed text, prefix included: "(?i)" plus 17 letters is 21
    // characters, of which 4 + 16 = 20 are taken.
    size_t taken;
  } rows[] = {
      {"", 0},
      {"abc", 3},
      {"abcdefghijklmnop", 16},
      {"abcdefghijklmnopqrst", 16},
      {"(?i)", 4},
      {"(?i)abcdefghijklmnop", 20},
      {"(?i)abcdefghijklmnopq", 20},
      {"(?i)(?i)", 8},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TakenTextLength(row.text), row.taken) << "'" << row.text << "'";
  }
}

}  // namespace

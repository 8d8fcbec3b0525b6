// Line splitting and word wrapping of text drawn in cells.
#include "text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A line feed ends a line; it does not start another one. So "a\nb\n" gives two lines and not
// three, a lone feed gives one empty line, and empty text gives no lines at all.
TEST(SplitLinesTest, BreaksAtLineFeedsOnly) {
  struct Row {
    const char* name;
    const char* text;
    Lines lines;
  } rows[] = {
      {"empty text", "", {}},
      {"one line", "Ok", {"Ok"}},
      {"final line feed ends the last line", "a\nb\n", {"a", "b"}},
      {"inner empty line kept", "a\n\nb", {"a", "", "b"}},
      {"lone line feed", "\n", {""}},
      {"blanks kept", "  a  b  ", {"  a  b  "}},
  };
  for (const Row& row : rows) EXPECT_EQ(os2::SplitLines(row.text), row.lines) << row.name;
}

// A line breaks at the last blank that lets it fit, and a word is cut only when it is wider than a
// whole line. In "a bcdefg" at width 4 the long word starts on a line of its own as "bcde" and
// "fg" and does not fill up the space after "a". The rest of a cut word can share its line, but
// "gh ij" needs 5 columns and width 3 splits it again.
TEST(WrapTextTest, BreaksAtWordBoundaries) {
  struct Row {
    const char* name;
    const char* text;
    int width;
    Lines lines;
  } rows[] = {
      {"fits", "Version 2.0", 11, {"Version 2.0"}},
      {"two blanks dropped at the break", "Version  2.0", 9, {"Version", "2.0"}},
      {"blanks inside a line kept", "a  b c", 5, {"a  b", "c"}},
      {"break exactly at the width", "abc def", 3, {"abc", "def"}},
      {"blank right after the width", "abcd efg", 4, {"abcd", "efg"}},
      {"long word cut at the width", "abcdefgh ij", 3, {"abc", "def", "gh", "ij"}},
      {"long word after a short one", "a bcdefg", 4, {"a", "bcde", "fg"}},
      {"line feeds always break", "one\ntwo three", 20, {"one", "two three"}},
      {"each paragraph wrapped", "aa bb\ncc dd", 2, {"aa", "bb", "cc", "dd"}},
      {"trailing blanks dropped", "word   ", 10, {"word"}},
      {"blank line kept", "a\n\nb", 5, {"a", "", "b"}},
      {"leading blanks of a paragraph kept", "  ab cd", 5, {"  ab", "cd"}},
      {"width below 1 counts as 1", "ab", 0, {"a", "b"}},
      {"empty text", "", 10, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(os2::WrapText(row.text, row.width), row.lines) << row.name;
}

// The About box's description wraps within its 88-cell control into four lines.
TEST(WrapTextTest, DescriptionOfTheAboutBox) {
  const char* text =
      "Quandrel is a unique debugging tool that allows you to look ANYWHERE in physical "
      "memory, without the normal restrictions imposed by protected mode. When in the "
      "\"unfrozen\" state, the window is refreshed about six times per second, thus "
      "producing a \"live\" display. See the accompanying file QUANDREL.DOC for more "
      "information.";
  Lines lines = os2::WrapText(text, 88);
  // Stops the test on a wrong count, before the lines are examined one by one.
  ASSERT_EQ(lines.size(), 4u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 88u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  // Wrapping drops the blank at each break, and joining with one blank puts it back. This equality
  // holds because the text has single blanks between words; a lost character or a word cut in two
  // would show up here.
  EXPECT_EQ(joined, text);
}

}  // namespace

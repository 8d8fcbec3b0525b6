// The message box's layout: the text wrapped so the box fits the desktop.
#include "msgbox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/os2/pmwin/startup_text.h"

namespace {

using wmtest::kDriverText;

// The words of a text in order, whatever the blanks and line feeds between them.
std::string Words(const std::string& text) {
  // Reading with >> skips blanks and line feeds alike, so a line broken by wrapping, or the double
  // blank after "installed.", makes no difference to the comparison.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += word + " ";
  return out;
}

// The text gets the desktop width less ten columns: eight before it for the mark and two after it.
// At 34 columns that leaves 24, exactly the length of the last word of step (2). At 30 it leaves
// 20, so that word is cut and the word comparison is skipped for that row.
TEST(MessageBoxLayoutTest, DriverTextFitsEveryDesktopWidth) {
  struct Row {
    int cols, rows;
    size_t lines;
    bool words_whole;  // false: a word longer than the width is cut
  } rows[] = {
      {100, 32, 5, true}, {80, 25, 5, true}, {60, 25, 8, true}, {40, 25, 10, true},
      {34, 40, 13, true}, {30, 40, 16, false},
  };
  for (const Row& row : rows) {
    os2::MessageBoxLayout l = os2::LayoutMessageBox(kDriverText, "", true, row.cols, row.rows);
    std::string where = std::to_string(row.cols) + " x " + std::to_string(row.rows);
    EXPECT_LE(l.cols, row.cols) << where;
    EXPECT_LE(l.rows, row.rows) << where;
    EXPECT_EQ(l.lines.size(), row.lines) << where;
    std::string shown;
    for (const std::string& line : l.lines) {
      EXPECT_LE(static_cast<int>(line.size()), l.text_cols) << where << ": " << line;
      shown += line + "\n";
    }
    if (row.words_whole) {
      EXPECT_EQ(Words(shown), Words(kDriverText)) << where;
    }
    EXPECT_LE(l.text_col + l.text_cols, l.cols - 2) << where;
    // Five rows of the box are not text, so a text of five lines makes a box of ten rows.
    EXPECT_EQ(l.rows, l.text_rows + 5) << where;
    EXPECT_EQ(l.button_row, l.rows - 2) << where;
    EXPECT_GE(l.button_col, 2) << where;
    EXPECT_LE(l.button_col + l.button_cols, l.cols - 2) << where;
  }
}

// The first line is 85 characters long, and adding "follow" would make 92, more than the 90 that
// fit. The box shrinks to its longest line: 8 + 85 + 2 = 95.
TEST(MessageBoxLayoutTest, OnAWideDesktopOnlyTheLongLineWraps) {
  os2::MessageBoxLayout l = os2::LayoutMessageBox(kDriverText, "", true, 100, 32);
  ASSERT_EQ(l.lines.size(), 5u);
  EXPECT_EQ(l.lines[0],
            "QUANDREL cannot run unless the device driver KESTRIN.SYS is installed.  To install it");
  EXPECT_EQ(l.lines[1], "follow this procedure:");
  EXPECT_EQ(l.lines[4], "(3) Reboot the system.");
  EXPECT_EQ(l.cols, 95);
  EXPECT_EQ(l.text_col, 8);  // the mark's four columns and a gap before the text
}

TEST(MessageBoxLayoutTest, TooManyLinesAreLeftOutSoTheButtonStaysOnTheDesktop) {
  // At this width the whole text needs ten lines, but ten rows less the five fixed ones leave room
  // for five.
  os2::MessageBoxLayout l = os2::LayoutMessageBox(kDriverText, "", true, 40, 10);
  EXPECT_EQ(l.rows, 10);
  EXPECT_EQ(l.lines.size(), 5u);
  EXPECT_EQ(l.lines[0], "QUANDREL cannot run unless the");
}

TEST(MessageBoxLayoutTest, ShortTextKeepsRoomForTheButtonTheTitleAndTheMark) {
  struct Row {
    const char* name;
    const char* text;
    const char* title;
    bool mark;
    int cols, rows;
  } rows[] = {
      {"button width", "Hi", "", false, 12, 6},
      {"title width", "Hi", "A longer title", false, 20, 6},
      {"mark height", "Hi", "", true, 12, 7},
      {"no text", "", "", false, 12, 5},
  };
  for (const Row& row : rows) {
    os2::MessageBoxLayout l = os2::LayoutMessageBox(row.text, row.title, row.mark, 100, 32);
    EXPECT_EQ(l.cols, row.cols) << row.name;
    // Without text only the five fixed rows remain. The mark raises a single line of text to two
    // rows, hence 7 instead of 6.
    EXPECT_EQ(l.rows, row.rows) << row.name;
    EXPECT_EQ(l.text_col, row.mark ? 8 : 2) << row.name;
  }
}

}  // namespace

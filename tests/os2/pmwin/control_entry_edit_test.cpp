// Entry-field editing as a table: each row starts from a state, applies a few keys and
// expects the text, cursor, selection and mode.
#include "entry_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using os2::EditKey;
using os2::EntryEdit;

// One step: a typed character, or an editing key (with Shift when extend).
struct Step {
  // Zero marks the step as an editing key; any other value is typed and the two fields below are
  // then ignored.
  char ch = 0;
  EditKey key = EditKey::Left;
  bool extend = false;
};
Step Ch(char c) { return {c}; }
Step K(EditKey key, bool extend = false) { return {0, key, extend}; }

// A state: text, limit, cursor, anchor, insert mode.
EntryEdit State(const std::string& text, size_t limit, size_t cursor, size_t anchor,
                bool insert = true) {
  // The scroll position, first, is not set here and keeps its default; the scrolling test assigns
  // it itself.
  EntryEdit e;
  e.text = text;
  e.limit = limit;
  e.cursor = cursor;
  e.anchor = anchor;
  e.insert = insert;
  return e;
}

// Cursor and anchor are offsets between characters, and equal values mean that nothing is
// selected. The selection is the span between them in either order: with cursor 4 and anchor 1 in
// "abcdef", typing X removes "bcd" and leaves "aXef" with both at 2.
TEST(EntryEditTest, Table) {
  struct Row {
    const char* name;
    // The start may break the usual limits on purpose. Text "ab" with cursor 9 and anchor 7 has
    // both pulled back to 2 before 'c' is added, giving "abc". Text "abcd" with limit 2 and "cd"
    // selected accepts 'x', since "abx" is shorter than before, then refuses 'y', since the text
    // is still over the limit.
    EntryEdit start;
    std::vector<Step> steps;
    // Has to spell out insert mode as well, because it is compared too: after a single Insert key
    // the expected state ends in false, after two it is back to the default true.
    EntryEdit end;
  } rows[] = {
      {"insert at the cursor", State("ac", 32, 1, 1), {Ch('b')}, State("abc", 32, 2, 2)},
      {"insert up to the limit", State("", 3, 0, 0), {Ch('a'), Ch('b'), Ch('c'), Ch('d')},
       State("abc", 3, 3, 3)},
      {"full field refuses an insert", State("12345678", 8, 4, 4), {Ch('x')},
       State("12345678", 8, 4, 4)},
      {"typing replaces the whole selection", State("00000000", 8, 8, 0),
       {Ch('b'), Ch('8'), Ch('0'), Ch('0'), Ch('0')}, State("b8000", 8, 5, 5)},
      {"typing replaces a part of the selection", State("abcdef", 32, 4, 1), {Ch('X')},
       State("aXef", 32, 2, 2)},
      {"overwrite replaces at the cursor", State("abc", 32, 1, 1, false), {Ch('X'), Ch('Y')},
       State("aXY", 32, 3, 3, false)},
      {"overwrite at the end appends", State("ab", 3, 2, 2, false), {Ch('c'), Ch('d')},
       State("abc", 3, 3, 3, false)},
      {"overwrite in a full field", State("1234", 4, 0, 0, false), {Ch('9')},
       State("9234", 4, 1, 1, false)},
      {"insert toggles the mode", State("ab", 32, 0, 0), {K(EditKey::Insert), Ch('X')},
       State("Xb", 32, 1, 1, false)},
      {"insert twice is insert again", State("ab", 32, 0, 0),
       {K(EditKey::Insert), K(EditKey::Insert), Ch('X')}, State("Xab", 32, 1, 1)},
      {"left and right move and stop at the ends", State("ab", 32, 1, 1),
       {K(EditKey::Left), K(EditKey::Left), K(EditKey::Right), K(EditKey::Right),
        K(EditKey::Right)},
       State("ab", 32, 2, 2)},
      {"left drops the selection", State("abcd", 32, 4, 0), {K(EditKey::Left)},
       State("abcd", 32, 3, 3)},
      {"home and end", State("abcd", 32, 2, 2), {K(EditKey::Home), Ch('<'), K(EditKey::End),
                                                 Ch('>')},
       State("<abcd>", 32, 6, 6)},
      {"shift extends the selection", State("abcd", 32, 1, 1),
       {K(EditKey::Right, true), K(EditKey::Right, true)}, State("abcd", 32, 3, 1)},
      {"shift+home selects to the start", State("abcd", 32, 3, 3), {K(EditKey::Home, true)},
       State("abcd", 32, 0, 3)},
      {"backspace deletes before the cursor", State("abc", 32, 2, 2), {K(EditKey::Backspace)},
       State("ac", 32, 1, 1)},
      {"backspace at the start does nothing", State("abc", 32, 0, 0), {K(EditKey::Backspace)},
       State("abc", 32, 0, 0)},
      {"backspace deletes the selection", State("abcdef", 32, 1, 4), {K(EditKey::Backspace)},
       State("aef", 32, 1, 1)},
      {"delete deletes at the cursor", State("abc", 32, 1, 1), {K(EditKey::Delete)},
       State("ac", 32, 1, 1)},
      {"delete at the end does nothing", State("abc", 32, 3, 3), {K(EditKey::Delete)},
       State("abc", 32, 3, 3)},
      {"delete empties a selected field", State("00000000", 8, 8, 0), {K(EditKey::Delete)},
       State("", 8, 0, 0)},
      {"a cursor beyond a shortened text comes back", State("ab", 32, 9, 7), {Ch('c')},
       State("abc", 32, 3, 3)},
      {"a text over the limit may shrink but not grow", State("abcd", 2, 4, 2), {Ch('x'),
                                                                                  Ch('y')},
       State("abx", 2, 3, 3)},
      {"limit 0 takes nothing", State("", 0, 0, 0), {Ch('a')}, State("", 0, 0, 0)},
  };
  // Each row works on its own copy of the start state, while the steps inside a row build on each
  // other. Overwriting "abc" from cursor 1 with X and Y goes through "aXc" to "aXY", the cursor
  // advancing by one each time.
  for (const Row& row : rows) {
    EntryEdit e = row.start;
    for (const Step& step : row.steps) {
      if (step.ch) {
        os2::TypeChar(&e, step.ch);
      } else {
        os2::PressKey(&e, step.key, step.extend);
      }
    }
    // Only these four members are compared; the limit given in the end state is there to complete
    // the call to State and is not checked.
    EXPECT_EQ(e.text, row.end.text) << row.name;
    EXPECT_EQ(e.cursor, row.end.cursor) << row.name;
    EXPECT_EQ(e.anchor, row.end.anchor) << row.name;
    EXPECT_EQ(e.insert, row.end.insert) << row.name;
  }
}

TEST(EntryEditTest, SetSelectionClampsToTheText) {
  EntryEdit e = State("abc", 8, 0, 0);
  // The first position becomes the anchor and the second the cursor. 0xFFFF lies far past the
  // three characters and ends up as 3, so a caller can select everything without knowing the
  // length.
  os2::SetSelection(&e, 0, 0xFFFF);
  EXPECT_EQ(e.anchor, 0u);
  EXPECT_EQ(e.cursor, 3u);
}

// The view shows the cells from first to first + width - 1, and it moves no further than needed.
// With width 5 and cursor 20 the new first is 20 - 5 + 1 = 16, which puts the cursor on the last
// cell; a cursor left of the view becomes the first cell itself.
TEST(EntryEditTest, ScrollingKeepsTheCursorCellInView) {
  struct Row {
    const char* name;
    size_t first, cursor, width;
    size_t expected_first;
  } rows[] = {
      {"cursor inside", 0, 3, 5, 0},
      {"cursor on the last cell", 0, 4, 5, 0},
      {"cursor just past", 0, 5, 5, 1},
      {"cursor far right", 2, 20, 5, 16},
      {"cursor left of the view", 10, 4, 5, 4},
  };
  for (const Row& row : rows) {
    // Thirty characters keep every cursor in the table, up to 20, inside the text, so scrolling
    // alone decides the result.
    EntryEdit e = State(std::string(30, 'x'), 32, row.cursor, row.cursor);
    e.first = row.first;
    os2::KeepCursorVisible(&e, row.width);
    EXPECT_EQ(e.first, row.expected_first) << row.name;
  }
}

}  // namespace

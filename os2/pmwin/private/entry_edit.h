// The editing of an entry field as pure functions over its state: the text, the text
// limit, the cursor and the selection, and the insert or overwrite mode.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_ENTRY_EDIT_H
#define QUANDREL_OS2_PMWIN_PRIVATE_ENTRY_EDIT_H

#include <cstddef>
#include <string>

namespace os2 {

// The text limit of a new entry field.
inline constexpr size_t kDefaultTextLimit = 32;

// An entry field's editing state. The selection runs between anchor and cursor (empty
// when they are equal); the cursor is where typing goes. Every function below first
// brings cursor and anchor back inside the text, so the text may be replaced freely.
struct EntryEdit {
  std::string text;
  size_t limit = kDefaultTextLimit;
  size_t cursor = 0;
  size_t anchor = 0;
  bool insert = true;  // false: typing overwrites the character at the cursor
  size_t first = 0;    // the first character shown (horizontal scrolling)

  bool operator==(const EntryEdit&) const = default;
};

// Keys that edit or move, other than typed characters.
enum class EditKey { Left, Right, Home, End, Backspace, Delete, Insert };

// Types one character: it replaces the selection, or is inserted at the cursor, or in
// overwrite mode replaces the character at the cursor. Nothing happens when the text
// would grow beyond the limit.
void TypeChar(EntryEdit* e, char ch);

// Applies an editing key. With extend (Shift held), Left, Right, Home and End move the
// cursor and keep the anchor, widening the selection; otherwise they drop the selection.
// Backspace and Delete remove the selection, or else the character before or at the
// cursor; Insert toggles between insert and overwrite mode.
void PressKey(EntryEdit* e, EditKey key, bool extend);

// Selects from anchor to cursor (clamped to the text).
void SetSelection(EntryEdit* e, size_t anchor, size_t cursor);

// Scrolls so that the cursor's cell lies within a field of width cells.
void KeepCursorVisible(EntryEdit* e, size_t width);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_ENTRY_EDIT_H

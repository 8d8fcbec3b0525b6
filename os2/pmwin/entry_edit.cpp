// Entry-field editing: typing, cursor keys, deletion, selection and scrolling.
#include "entry_edit.h"

#include <algorithm>

namespace os2 {
namespace {

// Brings cursor, anchor and scroll position back inside the text.
void Clamp(EntryEdit* e) {
  e->cursor = std::min(e->cursor, e->text.size());
  e->anchor = std::min(e->anchor, e->text.size());
  e->first = std::min(e->first, e->text.size());
}

// True when an edit that leaves new_size characters is allowed: never grow past the limit.
bool Fits(const EntryEdit& e, size_t new_size) {
  return new_size <= e.limit || new_size <= e.text.size();
}

// Removes the selection, leaving the cursor where it began.
void DeleteSelection(EntryEdit* e) {
  size_t lo = std::min(e->anchor, e->cursor), hi = std::max(e->anchor, e->cursor);
  e->text.erase(lo, hi - lo);
  e->cursor = e->anchor = lo;
}

// Moves the cursor; without extend the selection collapses onto it.
void MoveTo(EntryEdit* e, size_t pos, bool extend) {
  e->cursor = pos;
  if (!extend) e->anchor = pos;
}

}  // namespace

// Types a character over the selection, or inserts or overwrites it at the cursor.
void TypeChar(EntryEdit* e, char ch) {
  Clamp(e);
  size_t selected = e->anchor > e->cursor ? e->anchor - e->cursor : e->cursor - e->anchor;
  if (selected > 0) {
    if (!Fits(*e, e->text.size() - selected + 1)) return;
    DeleteSelection(e);
    e->text.insert(e->cursor, 1, ch);
  } else if (!e->insert && e->cursor < e->text.size()) {
    e->text[e->cursor] = ch;
  } else {
    if (!Fits(*e, e->text.size() + 1)) return;
    e->text.insert(e->cursor, 1, ch);
  }
  ++e->cursor;
  e->anchor = e->cursor;
}

// Moves the cursor, deletes, or switches the typing mode.
void PressKey(EntryEdit* e, EditKey key, bool extend) {
  Clamp(e);
  bool selection = e->anchor != e->cursor;
  switch (key) {
    case EditKey::Left:
      MoveTo(e, e->cursor > 0 ? e->cursor - 1 : 0, extend);
      break;
    case EditKey::Right:
      MoveTo(e, std::min(e->cursor + 1, e->text.size()), extend);
      break;
    case EditKey::Home:
      MoveTo(e, 0, extend);
      break;
    case EditKey::End:
      MoveTo(e, e->text.size(), extend);
      break;
    case EditKey::Backspace:
      if (selection) {
        DeleteSelection(e);
      } else if (e->cursor > 0) {
        e->text.erase(--e->cursor, 1);
        e->anchor = e->cursor;
      }
      break;
    case EditKey::Delete:
      if (selection) {
        DeleteSelection(e);
      } else if (e->cursor < e->text.size()) {
        e->text.erase(e->cursor, 1);
      }
      break;
    case EditKey::Insert:
      e->insert = !e->insert;
      break;
  }
}

// Selects between anchor and cursor.
void SetSelection(EntryEdit* e, size_t anchor, size_t cursor) {
  e->anchor = anchor;
  e->cursor = cursor;
  Clamp(e);
}

// Scrolls the shown part of the text to the cursor.
void KeepCursorVisible(EntryEdit* e, size_t width) {
  Clamp(e);
  if (width == 0) return;
  if (e->cursor < e->first) e->first = e->cursor;
  if (e->cursor >= e->first + width) e->first = e->cursor - width + 1;
}

}  // namespace os2

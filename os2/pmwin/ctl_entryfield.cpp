// The entry field class (WC_ENTRYFIELD): one line of text on a white field, ES_LEFT,
// ES_MARGIN (a blank column at either end), EM_SETTEXTLIMIT, EM_SETSEL, EM_QUERYSEL;
// typing, Left, Right, Home, End (with Shift to select), Backspace, Delete, and Insert
// toggling between insert and overwrite. The focused field shows its selection and a
// cursor cell (black in insert mode, red in overwrite mode); it scrolls sideways to keep
// the cursor in view. A click gives it the focus and puts the cursor there.
// Leaves out: ES_CENTER, ES_RIGHT, ES_AUTOTAB, ES_READONLY, ES_UNREADABLE, the clipboard,
// WM_CONTROL notifications.
#include <algorithm>

#include "classes.h"
#include "dialog.h"
#include "entry_edit.h"

namespace os2 {
namespace {

constexpr uint8_t kAttrField = 0xF0;            // black on bright white
constexpr uint8_t kAttrSelected = 0x1F;         // bright white on blue
constexpr uint8_t kAttrCursorInsert = 0x0F;     // bright white on black
constexpr uint8_t kAttrCursorOverwrite = 0x4F;  // bright white on red

struct EntryFieldData : ControlData {
  EntryEdit edit;
};

// The columns of margin on each side of the text.
int MarginCols(const Window& w) { return (w.style & ES_MARGIN) ? 1 : 0; }

// The number of characters the field shows.
size_t VisibleChars(HWND hwnd, const Window& w) {
  int cols = CellsOfRect(DesktopRectOf(hwnd), true).cols - 2 * MarginCols(w);
  return static_cast<size_t>(std::max(cols, 1));
}

// The field's editing state, brought in line with its window text: a text set from
// outside (WinSetWindowText) puts the cursor at its start.
EntryEdit* SyncedEdit(HWND hwnd, Window* w) {
  auto* data = ControlDataOf<EntryFieldData>(hwnd);
  if (!data) return nullptr;
  EntryEdit& e = data->edit;
  if (e.text != w->text) {
    e.text = w->text;
    e.cursor = e.anchor = e.first = 0;
  }
  return &e;
}

// Stores an edit back into the window text and scrolls the cursor into view.
void Commit(HWND hwnd, Window* w, EntryEdit* e) {
  w->text = e->text;
  KeepCursorVisible(e, VisibleChars(hwnd, *w));
}

// The editing key of a virtual key, and whether Shift extends the selection with it.
struct FieldKeyRow {
  USHORT vk;
  EditKey key;
  bool selects;
};
constexpr FieldKeyRow kFieldKeys[] = {
    {VK_LEFT, EditKey::Left, true},          {VK_RIGHT, EditKey::Right, true},
    {VK_HOME, EditKey::Home, true},          {VK_END, EditKey::End, true},
    {VK_BACKSPACE, EditKey::Backspace, false}, {VK_DELETE, EditKey::Delete, false},
    {VK_INSERT, EditKey::Insert, false},
};

// Handles a keystroke; false when the field does not use it (the owner gets it then).
bool FieldKey(EntryEdit* e, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if (fs & KC_KEYUP) return false;
  if (fs & KC_VIRTUALKEY) {
    for (const FieldKeyRow& row : kFieldKeys) {
      if (row.vk == SHORT2FROMMP(mp2)) {
        PressKey(e, row.key, row.selects && (fs & KC_SHIFT));
        return true;
      }
    }
  }
  USHORT ch = SHORT1FROMMP(mp2);
  if ((fs & KC_CHAR) && !(fs & (KC_CTRL | KC_ALT)) && ch >= 0x20 && ch <= 0xFF) {
    TypeChar(e, static_cast<char>(ch));
    return true;
  }
  return false;
}

}  // namespace

// The entry field's procedure: its messages, keys and clicks.
MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  Window* w = FindWindow(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto data = std::make_unique<EntryFieldData>();
      data->edit.text = w->text;
      SetControlData(hwnd, std::move(data));
      return 0;
    }
    case WM_QUERYDLGCODE:
      return MRFROMSHORT(DLGC_ENTRYFIELD);
    case EM_SETTEXTLIMIT:
      if (EntryEdit* e = SyncedEdit(hwnd, w)) e->limit = SHORT1FROMMP(mp1);
      return MRFROMSHORT(TRUE);
    case EM_SETSEL:
      if (EntryEdit* e = SyncedEdit(hwnd, w)) {
        SetSelection(e, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        Commit(hwnd, w, e);
      }
      return MRFROMSHORT(TRUE);
    case EM_QUERYSEL:
      if (EntryEdit* e = SyncedEdit(hwnd, w)) {
        return MRFROM2SHORT(std::min(e->anchor, e->cursor), std::max(e->anchor, e->cursor));
      }
      return 0;
    case WM_CHAR:
      if (EntryEdit* e = SyncedEdit(hwnd, w); e && FieldKey(e, mp1, mp2)) {
        Commit(hwnd, w, e);
        return MRFROMSHORT(TRUE);
      }
      break;
    case WM_BUTTON1DOWN:
      WinSetFocus(HWND_DESKTOP, hwnd);
      if (EntryEdit* e = SyncedEdit(hwnd, w)) {
        int col = 0, row = 0;
        POINTL pt = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
        WindowCellOfPoint(hwnd, pt, &col, &row);
        size_t at = e->first + static_cast<size_t>(std::max(col - MarginCols(*w), 0));
        SetSelection(e, at, at);
        Commit(hwnd, w, e);
      }
      return MRFROMSHORT(TRUE);
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Draws an entry field: its visible characters, and when focused the selection and cursor.
void PaintEntryField(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  EntryEdit* e = w ? SyncedEdit(hwnd, w) : nullptr;
  if (!e) return;
  canvas.Clear(0x20, kAttrField);
  bool focused = FocusWindow() == hwnd;
  size_t lo = std::min(e->anchor, e->cursor), hi = std::max(e->anchor, e->cursor);
  int margin = MarginCols(*w);
  int row = MiddleRow(canvas);
  size_t shown = VisibleChars(hwnd, *w);
  for (size_t i = 0; i < shown; ++i) {
    size_t at = e->first + i;
    uint8_t ch = at < e->text.size() ? static_cast<uint8_t>(e->text[at]) : 0x20;
    uint8_t attr = kAttrField;
    if (focused && at >= lo && at < hi) attr = kAttrSelected;
    if (focused && at == e->cursor) attr = e->insert ? kAttrCursorInsert : kAttrCursorOverwrite;
    canvas.Put(margin + static_cast<int>(i), row, ch, attr);
  }
}

}  // namespace os2

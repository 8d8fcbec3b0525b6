// Drawing of menus (WC_MENU): the menu bar as one row of names, the system menu button
// and the minimize button as one glyph each, a pull-down as a single-line box of names
// with their key hints at the right and separators as rules. The selected item is drawn
// inverted, a disabled one greyed, and the mnemonic of an enabled, unselected item in red.
// Leaves out: check marks (MIA_CHECKED), framed items, multi-row bars (a bar too narrow
// cuts its last items off).
#include <string>
#include <vector>

#include "classes.h"
#include "menu.h"

namespace os2 {
namespace {

// Code page 437: the system menu button and the minimize button.
constexpr uint8_t kSysMenuGlyph = 0xF0;
constexpr uint8_t kMinGlyph = 0x1F;

}  // namespace

// Draws a menu: a bar row, a button cell, or a boxed pull-down with hints at the right.
void PaintMenu(HWND hwnd, CellCanvas& canvas) {
  MenuData* d = MenuDataOf(hwnd);
  if (!d) return;
  auto item_attr = [&](int i) {
    if (i == d->selected) return kAttrMenuSelected;
    return (d->items[i].attribute & MIA_DISABLED) ? kAttrMenuDisabled : kAttrMenu;
  };
  // Draws a label with its mnemonic marked.
  auto label_at = [&](int col, int row, const std::string& name, int mnemonic, int i) {
    uint8_t attr = item_attr(i);
    canvas.Text(col, row, name, attr);
    if (mnemonic >= 0 && attr == kAttrMenu) canvas.SetAttr(col + mnemonic, row, kAttrMnemonic);
  };
  int n = static_cast<int>(d->items.size());
  switch (d->kind) {
    case MenuKind::SystemMenu:
      canvas.Clear(kSysMenuGlyph, d->selected == 0 ? kAttrMenuSelected : kAttrMenu);
      break;
    case MenuKind::MinMax:
      canvas.Clear(kMinGlyph, kAttrMenu);
      break;
    case MenuKind::Bar: {
      canvas.Clear(0x20, kAttrMenu);
      std::vector<int> cols = BarColumns(d->items);
      for (int i = 0; i < n; ++i) {
        ItemLabel label = SplitItemText(d->items[i].text);
        canvas.Fill(cols[i], 0, static_cast<int>(label.name.size()) + 2, 1, 0x20, item_attr(i));
        label_at(cols[i] + 1, 0, label.name, label.mnemonic, i);
      }
      break;
    }
    case MenuKind::PullDown: {
      int cols = canvas.cols();
      canvas.Clear(0x20, kAttrMenu);
      canvas.Box(0, 0, cols, canvas.rows(), BoxLine::Single, kAttrMenu);
      for (int i = 0; i < n; ++i) {
        int row = i + 1;
        if (!IsSelectable(d->items[i])) {
          canvas.Fill(1, row, cols - 2, 1, 0xC4, kAttrMenu);
          canvas.Put(0, row, 0xC3, kAttrMenu);
          canvas.Put(cols - 1, row, 0xB4, kAttrMenu);
          continue;
        }
        ItemLabel label = SplitItemText(d->items[i].text);
        canvas.Fill(1, row, cols - 2, 1, 0x20, item_attr(i));
        label_at(2, row, label.name, label.mnemonic, i);
        int hint_col = cols - 2 - static_cast<int>(label.hint.size());
        canvas.Text(hint_col, row, label.hint, item_attr(i));
        if (d->items[i].style & MIS_SUBMENU) canvas.Put(cols - 2, row, 0x10, item_attr(i));
      }
      break;
    }
  }
}

}  // namespace os2

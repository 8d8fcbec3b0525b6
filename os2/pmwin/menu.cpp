// Menus (WC_MENU) as windows: the menu bar, pull-downs, the system menu button and the
// minimize button; their creation from a menu template (a submenu's pull-down is made
// with its item), the MM_* messages below, and the mouse on them, which enters menu mode
// (menu_mode.cpp) or, on the minimize button, posts SC_MINIMIZE. Drawing is in
// menu_paint.cpp.
// Answers: MM_QUERYITEM, MM_SETITEM, MM_ITEMIDFROMPOSITION, MM_QUERYITEMATTR and
// MM_SETITEMATTR (forms in window.h).
// Leaves out: the other MM_* messages (adding, removing and renaming items, positions from
// ids, the selected item), bitmaps and owner-drawn items, help items.
#include "menu.h"

#include <algorithm>

#include "classes.h"
#include "menu_mode.h"
#include "wm_state.h"

namespace os2 {
namespace {

struct MenuCreate {
  MenuKind kind;
  const MenuTemplate* tmpl;
  HWND frame;
};

// The item of a menu window under a point of the window, or -1.
int ItemAt(HWND hwnd, POINTL pt) {
  MenuData* d = MenuDataOf(hwnd);
  if (!d) return -1;
  int col = 0, row = 0;
  WindowCellOfPoint(hwnd, pt, &col, &row);
  int n = static_cast<int>(d->items.size());
  switch (d->kind) {
    case MenuKind::Bar: {
      std::vector<int> cols = BarColumns(d->items);
      for (int i = 0; i < n; ++i) {
        int width = static_cast<int>(SplitItemText(d->items[i].text).name.size()) + 2;
        if (row == 0 && col >= cols[i] && col < cols[i] + width) return i;
      }
      return -1;
    }
    case MenuKind::PullDown: {
      int cols = 0, rows = 0;
      PullDownCells(d->items, &cols, &rows);
      int i = row - 1;
      return col >= 1 && col < cols - 1 && i >= 0 && i < n ? i : -1;
    }
    default:
      return n > 0 ? 0 : -1;
  }
}

// Finds an item by id in a menu, looking into pull-downs when asked.
bool FindIn(HWND menu, USHORT id, bool submenus, HWND* holder, int* index, int depth) {
  MenuData* d = MenuDataOf(menu);
  if (!d || depth > 8) return false;
  for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
    if (d->items[i].id == id) {
      *holder = menu;
      *index = i;
      return true;
    }
  }
  if (!submenus) return false;
  for (const MenuItemRec& item : d->items) {
    if (item.submenu && FindIn(item.submenu, id, true, holder, index, depth + 1)) return true;
  }
  return false;
}

// Answers the MM_* messages of a menu window.
MRESULT MenuMessage(HWND hwnd, MenuData* d, USHORT msg, MPARAM mp1, MPARAM mp2) {
  USHORT id = SHORT1FROMMP(mp1);
  bool submenus = SHORT2FROMMP(mp1) != 0;
  HWND holder = 0;
  int index = -1;
  switch (msg) {
    case MM_ITEMIDFROMPOSITION: {
      SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (pos < 0 || pos >= static_cast<SHORT>(d->items.size())) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(d->items[pos].id);
    }
    case MM_QUERYITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      if (!mi || !FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      const MenuItemRec& item = MenuDataOf(holder)->items[index];
      *mi = {static_cast<SHORT>(index), item.style, item.attribute, item.id, item.submenu,
             item.handle};
      return MRFROMSHORT(TRUE);
    }
    case MM_SETITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      if (!mi || !FindIn(hwnd, mi->id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      MenuItemRec& item = MenuDataOf(holder)->items[index];
      item.style = mi->afStyle;
      item.attribute = mi->afAttribute;
      item.submenu = mi->hwndSubMenu;
      item.handle = mi->hItem;
      return MRFROMSHORT(TRUE);
    }
    case MM_QUERYITEMATTR:
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return 0;
      return MRFROMSHORT(MenuDataOf(holder)->items[index].attribute & SHORT1FROMMP(mp2));
    case MM_SETITEMATTR: {
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      MenuItemRec& item = MenuDataOf(holder)->items[index];
      item.attribute = static_cast<USHORT>((item.attribute & ~mask) | (value & mask));
      return MRFROMSHORT(TRUE);
    }
    default:
      return 0;
  }
}

// The mouse on a menu window: a button of the frame acts at once, a bar item opens its
// pull-down (or is chosen when released over it), a pull-down item is chosen on release.
MRESULT MenuMouse(HWND hwnd, MenuData* d, USHORT msg, MPARAM mp1) {
  POINTL pt = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
  int index = ItemAt(hwnd, pt);
  MenuModeState& m = Wm().menu;
  switch (d->kind) {
    case MenuKind::MinMax:
      if (msg == WM_BUTTON1DOWN && index >= 0) {
        WinPostMsg(d->frame, WM_SYSCOMMAND, MPFROMSHORT(d->items[index].id),
                   MPFROM2SHORT(CMDSRC_MENU, TRUE));
      }
      break;
    case MenuKind::Bar:
    case MenuKind::SystemMenu:
      if (index < 0) break;
      if (msg == WM_BUTTON1DOWN) {
        SelectMenuItem(hwnd, index);
      } else if (msg == WM_BUTTON1UP && m.active && m.open.empty() && d->selected == index) {
        ChooseMenuItem(hwnd, index);
      }
      break;
    case MenuKind::PullDown:
      if (index < 0 || !IsSelectable(d->items[index])) break;
      if (msg == WM_BUTTON1UP) {
        ChooseMenuItem(hwnd, index);
      } else {
        d->selected = index;
      }
      break;
  }
  return 0;
}

}  // namespace

// Splits an item text into name, mnemonic and key hint.
ItemLabel SplitItemText(std::string_view text) {
  ItemLabel label;
  size_t tab = text.find('\t');
  std::string_view name = text.substr(0, tab);
  if (tab != std::string_view::npos) label.hint = std::string(text.substr(tab + 1));
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '~' && i + 1 < name.size() && label.mnemonic < 0) {
      label.mnemonic = static_cast<int>(label.name.size());
      continue;
    }
    label.name += name[i];
  }
  return label;
}

// Measures a pull-down: the widest name, a gap, the widest hint, and the box.
void PullDownCells(const std::vector<MenuItemRec>& items, int* cols, int* rows) {
  size_t name_w = 0, hint_w = 0;
  for (const MenuItemRec& item : items) {
    ItemLabel label = SplitItemText(item.text);
    name_w = std::max(name_w, label.name.size());
    hint_w = std::max(hint_w, label.hint.size());
  }
  *cols = static_cast<int>(4 + name_w + (hint_w ? 2 + hint_w : 0));
  *rows = static_cast<int>(items.size()) + 2;
}

// Lays the bar items out side by side, each with a blank on either side.
std::vector<int> BarColumns(const std::vector<MenuItemRec>& items) {
  std::vector<int> cols;
  int col = 0;
  for (const MenuItemRec& item : items) {
    cols.push_back(col);
    col += static_cast<int>(SplitItemText(item.text).name.size()) + 2;
  }
  return cols;
}

// Creates a menu window from a template.
HWND CreateMenuWindow(HWND parent, HWND owner, USHORT id, MenuKind kind,
                      const MenuTemplate* tmpl, HWND frame) {
  MenuCreate create = {kind, tmpl, frame};
  ULONG style = kind == MenuKind::PullDown ? 0 : WS_VISIBLE;
  return WinCreateWindow(parent, WC_MENU, "", style, 0, 0, 0, 0, owner, HWND_TOP, id, &create,
                         nullptr);
}

// Finds a menu item by id.
bool FindMenuItem(HWND menu, USHORT id, bool submenus, HWND* holder, int* index) {
  return FindIn(menu, id, submenus, holder, index, 0);
}

// Looks the command up in the menu bar, then in the system menu.
bool IsMenuCommandDisabled(HWND frame, USHORT id) {
  for (USHORT fid : {FID_MENU, FID_SYSMENU}) {
    HWND holder = 0;
    int index = -1;
    if (FindMenuItem(WinWindowFromID(frame, fid), id, true, &holder, &index)) {
      return (MenuDataOf(holder)->items[index].attribute & MIA_DISABLED) != 0;
    }
  }
  return false;
}

// The window procedure of menus: creation from a template, MM_* messages, the mouse.
MRESULT EXPENTRY MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  MenuData* d = MenuDataOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* create = static_cast<const MenuCreate*>(PVOIDFROMMP(mp1));
      auto data = std::make_unique<MenuData>();
      if (create) {
        data->kind = create->kind;
        data->frame = create->frame;
      }
      MenuData* made = data.get();
      SetControlData(hwnd, std::move(data));
      if (create && create->tmpl) {
        for (USHORT i = 0; i < create->tmpl->count; ++i) {
          const MenuItemTemplate& t = create->tmpl->items[i];
          MenuItemRec item = {t.style, t.attribute, t.id, t.text ? t.text : "", 0, 0};
          if ((t.style & MIS_SUBMENU) && t.submenu) {
            item.submenu = CreateMenuWindow(HWND_DESKTOP, hwnd, t.id, MenuKind::PullDown,
                                            t.submenu, made->frame);
          }
          made->items.push_back(item);
        }
      }
      return 0;
    }
    case WM_DESTROY:
      if (d) {
        if (MenuModeActive() && (IsMenuModeWindow(hwnd) || d->frame == Wm().menu.frame)) {
          EndMenuMode();
        }
        for (const MenuItemRec& item : d->items) {
          if (item.submenu) WinDestroyWindow(item.submenu);
        }
      }
      return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      if (d && (msg != WM_MOUSEMOVE || d->kind == MenuKind::PullDown)) {
        return MenuMouse(hwnd, d, msg, mp1);
      }
      return 0;
    case MM_QUERYITEM:
    case MM_SETITEM:
    case MM_ITEMIDFROMPOSITION:
    case MM_QUERYITEMATTR:
    case MM_SETITEMATTR:
      return d ? MenuMessage(hwnd, d, msg, mp1, mp2) : 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace os2

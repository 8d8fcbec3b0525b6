// Menu windows inside the window manager: their items, their layout in cells, their
// creation from a template and the lookup of an item; the frame's menu bar, system menu
// button and minimize button are menu windows too. Menu mode (a menu selected from the
// keyboard or the mouse) is in menu_mode.h. Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_MENU_H
#define QUANDREL_OS2_PMWIN_PRIVATE_MENU_H

#include <os2.h>

#include <string>
#include <string_view>
#include <vector>

#include "resource.h"
#include "window.h"

namespace os2 {

enum class MenuKind {
  Bar,         // the frame's menu bar: items side by side on one row
  PullDown,    // a pull-down: items one below the other in a box
  SystemMenu,  // the system menu's one-cell button: one item, SC_SYSMENU
  MinMax,      // the minimize button: one item, SC_MINIMIZE
};

struct MenuItemRec {
  USHORT style = 0;      // MIS_*
  USHORT attribute = 0;  // MIA_*
  USHORT id = 0;
  std::string text;      // name, then a tab and the key hint; ~ before the mnemonic
  HWND submenu = 0;
  ULONG handle = 0;
};

struct MenuData : ControlData {
  MenuKind kind = MenuKind::PullDown;
  HWND frame = 0;        // where choices go
  bool task_list = false;
  int selected = -1;
  std::vector<MenuItemRec> items;
};

// The items and state of a menu window, or nullptr when hwnd is none.
inline MenuData* MenuDataOf(HWND menu) { return ControlDataOf<MenuData>(menu); }

// True for an item that can be selected (not a separator).
inline bool IsSelectable(const MenuItemRec& item) { return !(item.style & MIS_SEPARATOR); }

// The parts of an item's text: the name without the tilde, the mnemonic's index in the
// name (-1 when none) and the key hint after the tab.
struct ItemLabel {
  std::string name;
  int mnemonic = -1;
  std::string hint;
};
ItemLabel SplitItemText(std::string_view text);

// The size in cells of a pull-down with these items (border included).
void PullDownCells(const std::vector<MenuItemRec>& items, int* cols, int* rows);

// The first column of each item of a menu bar.
std::vector<int> BarColumns(const std::vector<MenuItemRec>& items);

// Creates a menu window (a pull-down as a hidden child of the desktop) with the items of
// a template and, for each submenu of it, its pull-down. frame receives the choices.
HWND CreateMenuWindow(HWND parent, HWND owner, USHORT id, MenuKind kind,
                      const MenuTemplate* tmpl, HWND frame);

// The item of a menu (and with submenus of its pull-downs) by id: the menu that holds it
// and its index. False when there is none.
bool FindMenuItem(HWND menu, USHORT id, bool submenus, HWND* holder, int* index);

// True when id is an item of the frame's menu bar or system menu that is disabled.
bool IsMenuCommandDisabled(HWND frame, USHORT id);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_MENU_H

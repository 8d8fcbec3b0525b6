// Menus inside the window manager: menu windows and their items, the frame's menu bar,
// system menu and minimize button, and menu mode (a pull-down open or the bar selected
// from the keyboard). Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_MENU_H
#define QUANDREL_OS2_PMWIN_PRIVATE_MENU_H

#include <os2.h>

#include <string>
#include <string_view>
#include <vector>

#include "resource.h"
#include "window.h"
#include "screens/screen.h"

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

// Menu mode: true while a menu of some frame is selected from the keyboard or mouse.
bool MenuModeActive();

// Enters menu mode on a frame's system menu (pull-down open).
void OpenSystemMenu(HWND frame);

// Enters menu mode with the first item of the frame's menu bar selected and nothing
// opened (a lone Alt); the system menu when the frame has no bar. False when it has
// neither.
bool SelectMenuBar(HWND frame);

// Enters menu mode on the bar item whose mnemonic is letter, opening its pull-down or
// choosing it; false when no bar item has that mnemonic.
bool OpenBarByMnemonic(HWND frame, char letter);

// Hands a key to menu mode; every key is consumed while it is active.
void MenuModeKey(const screens::KeyInput& key);

// True when hwnd is a menu window of the current menu mode (bar, button or pull-down).
bool IsMenuModeWindow(HWND hwnd);

// Leaves menu mode, closing every pull-down.
void EndMenuMode();

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_MENU_H

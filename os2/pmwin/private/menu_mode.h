// Menu mode inside the window manager: the menus of one frame selected from the keyboard
// (Alt+mnemonic, Alt alone, Alt+Space, arrows, Enter, Escape) or the mouse, with its
// pull-downs open. It moves along the frame's stops (the system menu button, then each
// bar item), opens and closes pull-downs, and ends in a choice or in nothing. Its state
// is WmState::menu (wm_state.h). Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_MENU_MODE_H
#define QUANDREL_OS2_PMWIN_PRIVATE_MENU_MODE_H

#include <os2.h>

#include "screens/screen.h"

namespace os2 {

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

// Enters menu mode on item index of a frame's menu bar or system menu button, opening
// its pull-down (a press of the mouse on it).
void SelectMenuItem(HWND menu, int index);

// Carries out a choice of item index of menu: a disabled item or a separator is not
// chosen, a submenu opens, anything else ends menu mode and reaches the frame as
// WM_COMMAND (WM_SYSCOMMAND for MIS_SYSCOMMAND; an entry of the Window list switches
// to its frame).
void ChooseMenuItem(HWND menu, int index);

// Hands a key to menu mode; every key is consumed while it is active.
void MenuModeKey(const screens::KeyInput& key);

// True when hwnd is a menu window of the current menu mode (bar, button or pull-down).
bool IsMenuModeWindow(HWND hwnd);

// Leaves menu mode, closing every pull-down.
void EndMenuMode();

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_MENU_MODE_H

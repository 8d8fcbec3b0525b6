// Menu mode: the menus of one frame selected from the keyboard (Alt+mnemonic, Alt
// alone, Alt+Space, Alt+minus, arrows, Enter, Escape, F10) or the mouse. It moves along
// the frame's stops (the system menu button, then each bar item), opens and closes the
// pull-downs (WM_INITMENU to the frame first), and ends in a choice posted to the frame
// or in nothing. The Window list pull-down is filled from the task list as it opens.
// Leaves out: MM_STARTMENUMODE, WM_MENUSELECT and WM_MENUEND, help items.
#include "menu_mode.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "frame.h"
#include "menu.h"
#include "wm_state.h"

namespace os2 {
namespace {

// The first item id the Window list's entries take.
constexpr USHORT kTaskEntryId = 0x8100;

// A stop of menu mode: an item of the system menu button or of the bar.
struct Stop {
  HWND menu;
  int index;
};

// The stops of a frame in order: the system menu, then every bar item.
std::vector<Stop> StopsOf(HWND frame) {
  std::vector<Stop> stops;
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  if (MenuData* d = MenuDataOf(sys); d && !d->items.empty()) stops.push_back({sys, 0});
  HWND bar = WinWindowFromID(frame, FID_MENU);
  if (MenuData* d = MenuDataOf(bar); d && IsShowing(bar)) {
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) stops.push_back({bar, i});
  }
  return stops;
}

// The lowercase mnemonic letter of an item, or 0.
char MnemonicOf(const MenuItemRec& item) {
  ItemLabel label = SplitItemText(item.text);
  if (label.mnemonic < 0) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(label.name[label.mnemonic])));
}

// The index of the item with the mnemonic letter, or -1.
int ItemByMnemonic(const MenuData& d, char letter) {
  char want = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (int i = 0; i < static_cast<int>(d.items.size()); ++i) {
    if (IsSelectable(d.items[i]) && MnemonicOf(d.items[i]) == want) return i;
  }
  return -1;
}

// The next selectable item from index in direction step (wrapping), or -1.
int NextSelectable(const MenuData& d, int index, int step) {
  int n = static_cast<int>(d.items.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((index + step * k) % n + n) % n;
    if (IsSelectable(d.items[i])) return i;
  }
  return -1;
}

// Rebuilds the Window list's entries from the task list.
void FillTaskList(HWND menu) {
  MenuData* d = MenuDataOf(menu);
  d->items.clear();
  const auto& tasks = Wm().task_list;
  for (size_t i = 0; i < tasks.size(); ++i) {
    Window* w = FindWindow(tasks[i]);
    MenuItemRec item;
    item.style = MIS_TEXT;
    item.id = static_cast<USHORT>(kTaskEntryId + i);
    item.text = w && !w->text.empty() ? w->text : "(untitled)";
    d->items.push_back(item);
  }
}

// The desktop cell where the pull-down of item index of holder opens.
void PullDownAnchor(HWND holder, int index, int* col, int* row) {
  MenuData* d = MenuDataOf(holder);
  CellRect cells = CellsOfRect(DesktopRectOf(holder), true);
  if (!IsShowing(holder)) {
    CellRect frame = CellsOfRect(DesktopRectOf(d->frame), true);
    *col = frame.col;
    *row = frame.row;
  } else if (d->kind == MenuKind::PullDown) {
    *col = cells.col + cells.cols - 1;
    *row = cells.row + index;
  } else if (d->kind == MenuKind::Bar) {
    *col = cells.col + BarColumns(d->items)[index];
    *row = cells.row + 1;
  } else {
    *col = cells.col;
    *row = cells.row + 1;
  }
}

// Opens the pull-down of item index of holder: WM_INITMENU to the frame first, then the
// pull-down is sized, placed within the desktop and shown in front.
void OpenPullDown(HWND holder, int index) {
  MenuData* d = MenuDataOf(holder);
  HWND frame = d->frame;
  MenuItemRec item = d->items[index];
  HWND sub = item.submenu;
  if (!MenuDataOf(sub)) return;
  if (d->kind == MenuKind::SystemMenu) UpdateSystemMenu(frame);
  if (MenuDataOf(sub)->task_list) FillTaskList(sub);
  WinSendMsg(frame, WM_INITMENU, MPFROMSHORT(item.id), MPFROMHWND(sub));
  MenuData* sd = MenuDataOf(sub);
  if (!sd || !Wm().menu.active) return;
  int cols = 0, rows = 0, col = 0, row = 0;
  PullDownCells(sd->items, &cols, &rows);
  PullDownAnchor(holder, index, &col, &row);
  const screens::DesktopSize& desk = Wm().desktop;
  col = std::max(0, std::min(col, desk.cols - cols));
  row = std::max(0, std::min(row, desk.rows - rows));
  LONG top = desk.height_px - row * kCellPx;
  sd->selected = NextSelectable(*sd, -1, 1);
  WinSetWindowPos(sub, HWND_TOP, static_cast<SHORT>(col * kCellPx),
                  static_cast<SHORT>(top - rows * kCellPx), static_cast<SHORT>(cols * kCellPx),
                  static_cast<SHORT>(rows * kCellPx), SWP_MOVE | SWP_SIZE | SWP_ZORDER);
  Wm().menu.open.push_back(sub);
  WinShowWindow(sub, TRUE);
}

// Closes the innermost open pull-down.
void CloseInnermost() {
  auto& open = Wm().menu.open;
  if (open.empty()) return;
  HWND sub = open.back();
  open.pop_back();
  if (MenuData* d = MenuDataOf(sub)) d->selected = -1;
  WinShowWindow(sub, FALSE);
}

// Selects a stop of the frame, closing the pull-downs, and opens its pull-down if asked.
void SelectStop(int stop, bool open) {
  MenuModeState& m = Wm().menu;
  while (!m.open.empty()) CloseInnermost();
  std::vector<Stop> stops = StopsOf(m.frame);
  if (stops.empty()) {
    EndMenuMode();
    return;
  }
  if (m.stop >= 0 && m.stop < static_cast<int>(stops.size())) {
    if (MenuData* d = MenuDataOf(stops[m.stop].menu)) d->selected = -1;
  }
  int n = static_cast<int>(stops.size());
  m.stop = ((stop % n) + n) % n;
  Stop s = stops[m.stop];
  MenuData* d = MenuDataOf(s.menu);
  d->selected = s.index;
  m.dropped = open;
  if (open && (d->items[s.index].style & MIS_SUBMENU)) OpenPullDown(s.menu, s.index);
}

// Starts menu mode on a frame at a stop.
void BeginMenuMode(HWND frame, int stop, bool open) {
  if (Wm().menu.active) EndMenuMode();
  MenuModeState& m = Wm().menu;
  m.active = true;
  m.frame = frame;
  m.stop = -1;
  SelectStop(stop, open);
}

// The index of a frame's stop for (menu, index), or -1.
int StopIndex(HWND frame, HWND menu, int index) {
  std::vector<Stop> stops = StopsOf(frame);
  for (int i = 0; i < static_cast<int>(stops.size()); ++i) {
    if (stops[i].menu == menu && stops[i].index == index) return i;
  }
  return -1;
}

}  // namespace

// Chooses an item: a submenu opens, a command ends menu mode and is posted.
void ChooseMenuItem(HWND menu, int index) {
  MenuData* d = MenuDataOf(menu);
  if (!d || index < 0 || index >= static_cast<int>(d->items.size())) return;
  MenuItemRec item = d->items[index];
  if (!IsSelectable(item) || (item.attribute & MIA_DISABLED)) return;
  if (item.style & MIS_SUBMENU) {
    auto& open = Wm().menu.open;
    if (std::find(open.begin(), open.end(), item.submenu) == open.end()) {
      if (d->kind != MenuKind::PullDown) {
        SelectStop(StopIndex(d->frame, menu, index), true);
      } else {
        while (!open.empty() && open.back() != menu) CloseInnermost();
        OpenPullDown(menu, index);
      }
    }
    return;
  }
  HWND frame = d->frame;
  bool task = d->task_list;
  EndMenuMode();
  if (task) {
    size_t i = item.id - kTaskEntryId;
    if (i < Wm().task_list.size()) SwitchToFrame(Wm().task_list[i]);
  } else if (item.style & MIS_SYSCOMMAND) {
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(item.id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  } else {
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(item.id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  }
}

// True while menu mode runs.
bool MenuModeActive() { return WmRunning() && Wm().menu.active; }

// Opens the system menu of a frame in menu mode.
void OpenSystemMenu(HWND frame) {
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  if (!MenuDataOf(sys) || MenuDataOf(sys)->items.empty()) return;
  BeginMenuMode(frame, StopIndex(frame, sys, 0), true);
}

// Selects the first bar item, or the system menu, without opening a pull-down.
bool SelectMenuBar(HWND frame) {
  HWND bar = WinWindowFromID(frame, FID_MENU);
  int stop = -1;
  if (MenuDataOf(bar) && IsShowing(bar) && !MenuDataOf(bar)->items.empty()) {
    stop = StopIndex(frame, bar, 0);
  } else {
    HWND sys = WinWindowFromID(frame, FID_SYSMENU);
    if (MenuDataOf(sys) && !MenuDataOf(sys)->items.empty()) stop = StopIndex(frame, sys, 0);
  }
  if (stop < 0) return false;
  BeginMenuMode(frame, stop, false);
  return true;
}

// Starts menu mode at the stop of a bar item or of the system menu button.
void SelectMenuItem(HWND menu, int index) {
  MenuData* d = MenuDataOf(menu);
  if (d) BeginMenuMode(d->frame, StopIndex(d->frame, menu, index), true);
}

// Opens or chooses the bar item of a mnemonic.
bool OpenBarByMnemonic(HWND frame, char letter) {
  HWND bar = WinWindowFromID(frame, FID_MENU);
  MenuData* d = MenuDataOf(bar);
  if (!d || !IsShowing(bar)) return false;
  int index = ItemByMnemonic(*d, letter);
  if (index < 0) return false;
  BeginMenuMode(frame, StopIndex(frame, bar, index), true);
  if (!(d->items[index].style & MIS_SUBMENU)) ChooseMenuItem(bar, index);
  return true;
}

// Moves through the menus, chooses and closes them by key.
void MenuModeKey(const screens::KeyInput& key) {
  MenuModeState& m = Wm().menu;
  if ((key.flags & KC_VIRTUALKEY) && key.vk == VK_ALT) {
    // Alt pressed and released alone leaves menu mode, as it entered it.
    if ((key.flags & KC_KEYUP) && (key.flags & KC_LONEKEY)) EndMenuMode();
    return;
  }
  if (key.flags & KC_KEYUP) return;
  std::vector<Stop> stops = StopsOf(m.frame);
  if (stops.empty() || m.stop < 0 || m.stop >= static_cast<int>(stops.size())) {
    EndMenuMode();
    return;
  }
  HWND inner = m.open.empty() ? stops[m.stop].menu : m.open.back();
  MenuData* d = MenuDataOf(inner);
  bool in_pulldown = !m.open.empty();
  bool dropped = m.dropped;
  if (key.flags & KC_VIRTUALKEY) {
    switch (key.vk) {
      case VK_LEFT:
        if (m.open.size() >= 2) {
          CloseInnermost();
        } else {
          SelectStop(m.stop - 1, dropped);
        }
        return;
      case VK_RIGHT:
        if (in_pulldown && d->selected >= 0 && (d->items[d->selected].style & MIS_SUBMENU)) {
          ChooseMenuItem(inner, d->selected);
        } else {
          SelectStop(m.stop + 1, dropped);
        }
        return;
      case VK_DOWN:
      case VK_UP:
        if (!in_pulldown) {
          if (d->items[d->selected].style & MIS_SUBMENU) ChooseMenuItem(inner, d->selected);
        } else {
          int next = NextSelectable(*d, d->selected, key.vk == VK_DOWN ? 1 : -1);
          if (next >= 0) d->selected = next;
        }
        return;
      case VK_ENTER:
      case VK_NEWLINE:
        ChooseMenuItem(inner, d->selected);
        return;
      case VK_ESC:
        if (in_pulldown) {
          CloseInnermost();
          if (m.open.empty()) m.dropped = false;
        } else {
          EndMenuMode();
        }
        return;
      case VK_F10:
        EndMenuMode();
        return;
      default:
        break;
    }
  }
  if ((key.flags & KC_CHAR) && key.ch > 0x20 && key.ch < 0x7F) {
    int index = ItemByMnemonic(*d, static_cast<char>(key.ch));
    if (index >= 0) {
      d->selected = index;
      ChooseMenuItem(inner, index);
    }
  }
}

// True for the bar, the system menu button and the open pull-downs.
bool IsMenuModeWindow(HWND hwnd) {
  const MenuModeState& m = Wm().menu;
  if (!m.active || !hwnd) return false;
  if (std::find(m.open.begin(), m.open.end(), hwnd) != m.open.end()) return true;
  return hwnd == WinWindowFromID(m.frame, FID_MENU) ||
         hwnd == WinWindowFromID(m.frame, FID_SYSMENU);
}

// Closes every pull-down and clears the selection.
void EndMenuMode() {
  MenuModeState& m = Wm().menu;
  if (!m.active) return;
  while (!m.open.empty()) CloseInnermost();
  for (Stop s : StopsOf(m.frame)) {
    if (MenuData* d = MenuDataOf(s.menu)) d->selected = -1;
  }
  m = MenuModeState{};
}

}  // namespace os2

// Menus (WC_MENU): the menu bar, pull-downs, the system menu button and the minimize
// button; the MM_* messages; menu mode from the keyboard (Alt+mnemonic, Alt alone,
// Alt+Space, Alt+minus, arrows, Enter, Escape) and the mouse.
// Leaves out: bitmaps and owner-drawn items, check marks, multi-row bars (a bar too
// narrow cuts its last items off), MM_STARTMENUMODE and help items.
#include "menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "classes.h"
#include "frame.h"
#include "wm_state.h"

namespace os2 {
namespace {

struct MenuCreate {
  MenuKind kind;
  const MenuTemplate* tmpl;
  HWND frame;
};

// The first item id the Window list's entries take.
constexpr USHORT kTaskEntryId = 0x8100;

// Code page 437: the system menu button, the minimize button, separator ends.
constexpr uint8_t kSysMenuGlyph = 0xF0;
constexpr uint8_t kMinGlyph = 0x1F;

// The items and state of a menu window, or nullptr.
MenuData* DataOf(HWND menu) { return ControlDataOf<MenuData>(menu); }

// True for an item that can be selected (not a separator).
bool Selectable(const MenuItemRec& item) { return !(item.style & MIS_SEPARATOR); }

// A stop of menu mode: an item of the system menu button or of the bar.
struct Stop {
  HWND menu;
  int index;
};

// The stops of a frame in order: the system menu, then every bar item.
std::vector<Stop> StopsOf(HWND frame) {
  std::vector<Stop> stops;
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  if (MenuData* d = DataOf(sys); d && !d->items.empty()) stops.push_back({sys, 0});
  HWND bar = WinWindowFromID(frame, FID_MENU);
  if (MenuData* d = DataOf(bar); d && IsShowing(bar)) {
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
    if (Selectable(d.items[i]) && MnemonicOf(d.items[i]) == want) return i;
  }
  return -1;
}

// The next selectable item from index in direction step (wrapping), or -1.
int NextSelectable(const MenuData& d, int index, int step) {
  int n = static_cast<int>(d.items.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((index + step * k) % n + n) % n;
    if (Selectable(d.items[i])) return i;
  }
  return -1;
}

// Rebuilds the Window list's entries from the task list.
void FillTaskList(HWND menu) {
  MenuData* d = DataOf(menu);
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
  MenuData* d = DataOf(holder);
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
  MenuData* d = DataOf(holder);
  HWND frame = d->frame;
  MenuItemRec item = d->items[index];
  HWND sub = item.submenu;
  if (!DataOf(sub)) return;
  if (d->kind == MenuKind::SystemMenu) UpdateSystemMenu(frame);
  if (DataOf(sub)->task_list) FillTaskList(sub);
  WinSendMsg(frame, WM_INITMENU, MPFROMSHORT(item.id), MPFROMHWND(sub));
  MenuData* sd = DataOf(sub);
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
  if (MenuData* d = DataOf(sub)) d->selected = -1;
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
    if (MenuData* d = DataOf(stops[m.stop].menu)) d->selected = -1;
  }
  int n = static_cast<int>(stops.size());
  m.stop = ((stop % n) + n) % n;
  Stop s = stops[m.stop];
  MenuData* d = DataOf(s.menu);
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

// Carries out a choice of item index of menu: a disabled item is not chosen, a submenu
// opens, anything else ends menu mode and reaches the frame as a command.
void Choose(HWND menu, int index) {
  MenuData* d = DataOf(menu);
  if (!d || index < 0 || index >= static_cast<int>(d->items.size())) return;
  MenuItemRec item = d->items[index];
  if (!Selectable(item) || (item.attribute & MIA_DISABLED)) return;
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

// The item of a menu window under a point of the window, or -1.
int ItemAt(HWND hwnd, POINTL pt) {
  MenuData* d = DataOf(hwnd);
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
  MenuData* d = DataOf(menu);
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
    case MM_QUERYITEMCOUNT:
      return MRFROMSHORT(d->items.size());
    case MM_ITEMIDFROMPOSITION: {
      SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (pos < 0 || pos >= static_cast<SHORT>(d->items.size())) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(d->items[pos].id);
    }
    case MM_ITEMPOSITIONFROMID:
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(MIT_NONE);
      return MRFROMSHORT(index);
    case MM_QUERYITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      if (!mi || !FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      const MenuItemRec& item = DataOf(holder)->items[index];
      *mi = {static_cast<SHORT>(index), item.style, item.attribute, item.id, item.submenu,
             item.handle};
      return MRFROMSHORT(TRUE);
    }
    case MM_SETITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      if (!mi || !FindIn(hwnd, mi->id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      MenuItemRec& item = DataOf(holder)->items[index];
      item.style = mi->afStyle;
      item.attribute = mi->afAttribute;
      item.submenu = mi->hwndSubMenu;
      item.handle = mi->hItem;
      return MRFROMSHORT(TRUE);
    }
    case MM_QUERYITEMATTR:
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return 0;
      return MRFROMSHORT(DataOf(holder)->items[index].attribute & SHORT1FROMMP(mp2));
    case MM_SETITEMATTR: {
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      MenuItemRec& item = DataOf(holder)->items[index];
      item.attribute = static_cast<USHORT>((item.attribute & ~mask) | (value & mask));
      return MRFROMSHORT(TRUE);
    }
    case MM_SETITEMTEXT: {
      if (!FindIn(hwnd, id, false, &holder, &index, 0)) return MRFROMSHORT(FALSE);
      auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      d->items[index].text = text ? text : "";
      return MRFROMSHORT(TRUE);
    }
    case MM_QUERYITEMTEXTLENGTH:
      if (!FindIn(hwnd, id, false, &holder, &index, 0)) return 0;
      return MRFROMSHORT(d->items[index].text.size());
    case MM_QUERYITEMTEXT: {
      auto* buf = static_cast<char*>(PVOIDFROMMP(mp2));
      SHORT max = static_cast<SHORT>(SHORT2FROMMP(mp1));
      if (!buf || max <= 0 || !FindIn(hwnd, id, false, &holder, &index, 0)) return 0;
      const std::string& t = d->items[index].text;
      size_t n = std::min(t.size(), static_cast<size_t>(max - 1));
      std::memcpy(buf, t.data(), n);
      buf[n] = '\0';
      return MRFROMSHORT(n);
    }
    case MM_INSERTITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp1));
      if (!mi) return MRFROMSHORT(MIT_ERROR);
      auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      MenuItemRec item = {mi->afStyle, mi->afAttribute, mi->id, text ? text : "",
                          mi->hwndSubMenu, mi->hItem};
      SHORT pos = mi->iPosition;
      if (pos < 0 || pos > static_cast<SHORT>(d->items.size())) {
        pos = static_cast<SHORT>(d->items.size());
      }
      d->items.insert(d->items.begin() + pos, item);
      return MRFROMSHORT(pos);
    }
    case MM_DELETEITEM:
    case MM_REMOVEITEM: {
      if (!FindIn(hwnd, id, submenus, &holder, &index, 0)) return MRFROMSHORT(MIT_ERROR);
      MenuData* h = DataOf(holder);
      HWND sub = h->items[index].submenu;
      h->items.erase(h->items.begin() + index);
      if (msg == MM_DELETEITEM && sub) WinDestroyWindow(sub);
      return MRFROMSHORT(h->items.size());
    }
    case MM_QUERYSELITEMID:
      if (d->selected < 0 || d->selected >= static_cast<int>(d->items.size())) {
        return MRFROMSHORT(MIT_NONE);
      }
      return MRFROMSHORT(d->items[d->selected].id);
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
        BeginMenuMode(d->frame, StopIndex(d->frame, hwnd, index), true);
      } else if (msg == WM_BUTTON1UP && m.active && m.open.empty() && d->selected == index) {
        Choose(hwnd, index);
      }
      break;
    case MenuKind::PullDown:
      if (index < 0 || !Selectable(d->items[index])) break;
      if (msg == WM_BUTTON1UP) {
        Choose(hwnd, index);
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
      return (DataOf(holder)->items[index].attribute & MIA_DISABLED) != 0;
    }
  }
  return false;
}

// True while menu mode runs.
bool MenuModeActive() { return WmRunning() && Wm().menu.active; }

// Opens the system menu of a frame in menu mode.
void OpenSystemMenu(HWND frame) {
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  if (!DataOf(sys) || DataOf(sys)->items.empty()) return;
  BeginMenuMode(frame, StopIndex(frame, sys, 0), true);
}

// Selects the first bar item, or the system menu, without opening a pull-down.
bool SelectMenuBar(HWND frame) {
  HWND bar = WinWindowFromID(frame, FID_MENU);
  int stop = -1;
  if (DataOf(bar) && IsShowing(bar) && !DataOf(bar)->items.empty()) {
    stop = StopIndex(frame, bar, 0);
  } else {
    HWND sys = WinWindowFromID(frame, FID_SYSMENU);
    if (DataOf(sys) && !DataOf(sys)->items.empty()) stop = StopIndex(frame, sys, 0);
  }
  if (stop < 0) return false;
  BeginMenuMode(frame, stop, false);
  return true;
}

// Opens or chooses the bar item of a mnemonic.
bool OpenBarByMnemonic(HWND frame, char letter) {
  HWND bar = WinWindowFromID(frame, FID_MENU);
  MenuData* d = DataOf(bar);
  if (!d || !IsShowing(bar)) return false;
  int index = ItemByMnemonic(*d, letter);
  if (index < 0) return false;
  BeginMenuMode(frame, StopIndex(frame, bar, index), true);
  if (!(d->items[index].style & MIS_SUBMENU)) Choose(bar, index);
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
  MenuData* d = DataOf(inner);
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
          Choose(inner, d->selected);
        } else {
          SelectStop(m.stop + 1, dropped);
        }
        return;
      case VK_DOWN:
      case VK_UP:
        if (!in_pulldown) {
          if (d->items[d->selected].style & MIS_SUBMENU) Choose(inner, d->selected);
        } else {
          int next = NextSelectable(*d, d->selected, key.vk == VK_DOWN ? 1 : -1);
          if (next >= 0) d->selected = next;
        }
        return;
      case VK_ENTER:
      case VK_NEWLINE:
        Choose(inner, d->selected);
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
      Choose(inner, index);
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
    if (MenuData* d = DataOf(s.menu)) d->selected = -1;
  }
  m = MenuModeState{};
}

// The window procedure of menus: creation from a template, MM_* messages, the mouse.
MRESULT EXPENTRY MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  MenuData* d = DataOf(hwnd);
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
    default:
      if (d && msg >= MM_INSERTITEM && msg <= MM_ISITEMVALID) {
        return MenuMessage(hwnd, d, msg, mp1, mp2);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Draws a menu: a bar row, a button cell, or a boxed pull-down with hints at the right.
void PaintMenu(HWND hwnd, CellCanvas& canvas) {
  MenuData* d = DataOf(hwnd);
  if (!d) return;
  auto item_attr = [&](int i) {
    if (i == d->selected) return kAttrMenuSelected;
    return (d->items[i].attribute & MIA_DISABLED) ? kAttrMenuDisabled : kAttrMenu;
  };
  // Draws a label with its mnemonic marked, and answers the columns used.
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
        if (!Selectable(d->items[i])) {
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

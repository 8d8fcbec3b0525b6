// Dialogs: WinLoadDlg, WinDlgBox, WinProcessDlg, WinDismissDlg, WinDefDlgProc,
// WinSetDlgItemText, WinQueryDlgItemText, and the dialog manager's placement, focus rule
// and keyboard interface.
// Leaves out: mnemonics, arrow keys within groups, FS_SCREENALIGN and FS_MOUSEALIGN
// placement, frame controls in templates, presentation parameters and control data.
#include "dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "wm_state.h"

namespace os2 {
namespace {

// A pixel distance rounded to the nearest whole cell, halves upwards.
LONG SnapToCell(LONG px) {
  LONG cells = px >= 0 ? (px + kCellPx / 2) / kCellPx : -((-px + kCellPx / 2 - 1) / kCellPx);
  return cells * kCellPx;
}

// The preregistered class of a template item's class number (WC_FRAME 1, WC_BUTTON 3...).
PCSZ ClassOfItem(USHORT wc) {
  return reinterpret_cast<PCSZ>(static_cast<uintptr_t>(0xFFFF0000u | wc));
}

// The dialog's controls that take the focus by Tab: visible, enabled, WS_TABSTOP, in
// template order.
std::vector<HWND> TabStops(HWND dialog) {
  std::vector<HWND> stops;
  Window* d = FindWindow(dialog);
  if (!d) return stops;
  for (HWND child : d->children) {
    Window* c = FindWindow(child);
    if (c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) {
      stops.push_back(child);
    }
  }
  return stops;
}

// The dialog's child that holds the focus window, or 0.
HWND ChildWithFocus(HWND dialog) {
  for (Window* w = FindWindow(FocusWindow()); w; w = FindWindow(w->parent)) {
    if (w->parent == dialog) return w->hwnd;
    if (w->parent == HWND_DESKTOP) break;
  }
  return 0;
}

// Moves the focus to the next (step 1) or previous (step -1) tab stop, wrapping around.
void MoveFocus(HWND dialog, int step) {
  std::vector<HWND> stops = TabStops(dialog);
  if (stops.empty()) return;
  int n = static_cast<int>(stops.size());
  auto it = std::find(stops.begin(), stops.end(), ChildWithFocus(dialog));
  int next;
  if (it == stops.end()) {
    next = step > 0 ? 0 : n - 1;
  } else {
    next = (static_cast<int>(it - stops.begin()) + step + n) % n;
  }
  FocusDialogItem(stops[next]);
}

// The dialog's visible, enabled default push button, or 0.
HWND DefaultButton(HWND dialog) {
  Window* d = FindWindow(dialog);
  if (!d) return 0;
  for (HWND child : d->children) {
    Window* c = FindWindow(child);
    if (!c || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
    if (SHORT1FROMMR(WinSendMsg(child, WM_QUERYDLGCODE, MPVOID, MPVOID)) & DLGC_DEFAULT) {
      return child;
    }
  }
  return 0;
}

// The dialog manager's keys; true when the key was used.
bool DialogKey(HWND dialog, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return false;
  switch (SHORT2FROMMP(mp2)) {
    case VK_TAB:
      MoveFocus(dialog, (fs & KC_SHIFT) ? -1 : 1);
      return true;
    case VK_BACKTAB:
      MoveFocus(dialog, -1);
      return true;
    case VK_ENTER:
    case VK_NEWLINE:
      if (HWND button = DefaultButton(dialog)) PressButton(button);
      return true;
    case VK_ESC:
      WinPostMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return true;
    default:
      return false;
  }
}

// The lower-left corner of the window that dialog templates are placed against.
POINTL OwnerOrigin(HWND owner) {
  if (!owner || owner == HWND_DESKTOP || !FindWindow(owner)) return {0, 0};
  RECTL r = DesktopRectOf(owner);
  return {r.xLeft, r.yBottom};
}

// Creates one control of a template inside a dialog, positioned inside the margin.
void CreateDialogItem(HWND dialog, const DlgItemTemplate& item, LONG margin_px) {
  std::string text = item.text ? item.text : "";
  if (ClassOfItem(item.wc) == WC_STATIC && (item.style & kStaticTypeMask) == SS_ICON) {
    text = "#" + std::to_string(item.icon_id);
  }
  WinCreateWindow(dialog, ClassOfItem(item.wc), text.c_str(), item.style,
                  static_cast<SHORT>(margin_px + DlgUnitsToPxX(item.x)),
                  static_cast<SHORT>(margin_px + DlgUnitsToPxY(item.y)),
                  static_cast<SHORT>(DlgUnitsToPxX(item.cx)),
                  static_cast<SHORT>(DlgUnitsToPxY(item.cy)), dialog, HWND_BOTTOM, item.id, nullptr,
                  nullptr);
}

}  // namespace

// Ends the modal loop of a dialog that goes away before it is dismissed.
DialogData::~DialogData() {
  if (run) run->done = true;
}

// Places a template's frame against its owner, on the cell grid, inside the desktop.
RECTL PlaceDialog(const DlgItemTemplate& frame, POINTL owner_origin, LONG margin_px,
                  const screens::DesktopSize& desktop) {
  // The grid's rows start base pixels above the desktop's bottom edge.
  LONG base = desktop.height_px - static_cast<LONG>(desktop.rows) * kCellPx;
  LONG left = SnapToCell(owner_origin.x + DlgUnitsToPxX(frame.x)) - margin_px;
  LONG bottom = base + SnapToCell(owner_origin.y + DlgUnitsToPxY(frame.y) - base) - margin_px;
  LONG cx = DlgUnitsToPxX(frame.cx) + 2 * margin_px;
  LONG cy = DlgUnitsToPxY(frame.cy) + 2 * margin_px;
  LONG past_right = SnapToCell(left + cx) - static_cast<LONG>(desktop.cols) * kCellPx;
  if (past_right > 0) left -= past_right;
  if (left < 0) left = 0;
  if (bottom < base) bottom = base;
  LONG past_top = base + SnapToCell(bottom + cy - base) - desktop.height_px;
  if (past_top > 0) bottom -= past_top;
  return {left, bottom, left + cx, bottom + cy};
}

// One cell for a dialog border, none without.
LONG DialogMarginPx(ULONG style) { return (style & FS_DLGBORDER) ? kCellPx : 0; }

// Makes the hidden frame of a dialog, with the dialog manager's state and procedure.
HWND CreateDialogWindow(HWND parent, HWND owner, PFNWP proc, ULONG style, PCSZ text, USHORT id,
                        const RECTL& rect) {
  HWND dialog = WinCreateWindow(
      parent, WC_FRAME, text, style & ~WS_VISIBLE, static_cast<SHORT>(rect.xLeft),
      static_cast<SHORT>(rect.yBottom), static_cast<SHORT>(rect.xRight - rect.xLeft),
      static_cast<SHORT>(rect.yTop - rect.yBottom), owner, HWND_TOP, id, nullptr, nullptr);
  if (!dialog) return 0;
  auto data = std::make_unique<DialogData>();
  if (const FrameData* frame = ControlDataOf<FrameData>(dialog)) {
    static_cast<FrameData&>(*data) = *frame;
  }
  SetControlData(dialog, std::move(data));
  WinSubclassWindow(dialog, proc ? proc : WinDefDlgProc);
  return dialog;
}

// Initialises a dialog, gives the focus by its answer and shows it.
void StartDialog(HWND dialog, PVOID create_params, bool visible) {
  std::vector<HWND> stops = TabStops(dialog);
  HWND first = stops.empty() ? 0 : stops.front();
  MRESULT answer = WinSendMsg(dialog, WM_INITDLG, MPFROMHWND(first), MPFROMP(create_params));
  DialogData* data = ControlDataOf<DialogData>(dialog);
  if (!data || data->dismissed) return;
  if (answer == 0) {
    stops = TabStops(dialog);
    if (stops.empty()) {
      WinSetFocus(HWND_DESKTOP, dialog);
    } else {
      FocusDialogItem(stops.front());
    }
  }
  if (visible) WinShowWindow(dialog, TRUE);
}

// Focuses a control the way the dialog manager does: entry fields all selected.
void FocusDialogItem(HWND item) {
  WinSetFocus(HWND_DESKTOP, item);
  if (SHORT1FROMMR(WinSendMsg(item, WM_QUERYDLGCODE, MPVOID, MPVOID)) & DLGC_ENTRYFIELD) {
    WinSendMsg(item, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), MPVOID);
  }
}

}  // namespace os2

using os2::DialogData;
using os2::FindWindow;

// Creates a dialog from a template of module hmod: hidden while WM_INITDLG runs, then
// shown (and so presented) when the template's frame has WS_VISIBLE.
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         USHORT idDlg, PVOID pCreateParams) {
  if (!os2::WmRunning()) return 0;
  const auto* tmpl =
      static_cast<const os2::DialogTemplate*>(os2::FindResource(hmod, os2::RT_DIALOG, idDlg));
  if (!tmpl || tmpl->count == 0 || os2::ClassOfItem(tmpl->items[0].wc) != WC_FRAME) return 0;
  if (!FindWindow(hwndParent)) hwndParent = HWND_DESKTOP;
  const os2::DlgItemTemplate& frame = tmpl->items[0];
  LONG margin = os2::DialogMarginPx(frame.style);
  screens::DesktopSize desktop = os2::DesktopSize();
  RECTL place = os2::PlaceDialog(frame, os2::OwnerOrigin(hwndOwner), margin, desktop);
  POINTL origin = os2::DesktopToWindow(hwndParent, {place.xLeft, place.yBottom});
  RECTL rect = {origin.x, origin.y, origin.x + place.xRight - place.xLeft,
                origin.y + place.yTop - place.yBottom};
  HWND dialog = os2::CreateDialogWindow(hwndParent, hwndOwner, pfnDlgProc, frame.style, frame.text,
                                        frame.id, rect);
  if (!dialog) return 0;
  for (USHORT i = 1; i < tmpl->count; ++i) os2::CreateDialogItem(dialog, tmpl->items[i], margin);
  os2::StartDialog(dialog, pCreateParams, (frame.style & WS_VISIBLE) != 0);
  return FindWindow(dialog) ? dialog : 0;
}

// Runs a dialog modally: shows it, disables its owner's top-level window and runs the
// message loop until the dialog is dismissed. Answers the dismiss value (DID_ERROR when
// the dialog went away otherwise, or WM_QUIT ended the loop).
USHORT APIENTRY WinProcessDlg(HWND hwndDlg) {
  DialogData* data = os2::ControlDataOf<DialogData>(hwndDlg);
  if (!data) return DID_ERROR;
  if (data->dismissed) return data->result;
  os2::ModalRun run;
  data->run = &run;
  HWND owner = FindWindow(hwndDlg)->owner;
  WinShowWindow(hwndDlg, TRUE);
  os2::RunModalLoop(owner, &run.done);
  if (DialogData* still = os2::ControlDataOf<DialogData>(hwndDlg)) still->run = nullptr;
  return run.result;
}

// Loads a dialog, runs it modally and destroys it; answers its dismiss value.
USHORT APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          USHORT idDlg, PVOID pCreateParams) {
  HWND dialog = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dialog) return DID_ERROR;
  USHORT result = WinProcessDlg(dialog);
  WinDestroyWindow(dialog);
  return result;
}

// Ends a dialog with a result: it is hidden, and its modal loop (if any) ends.
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, USHORT usResult) {
  DialogData* data = os2::ControlDataOf<DialogData>(hwndDlg);
  if (!data) return FALSE;
  data->dismissed = true;
  data->result = usResult;
  if (data->run) {
    data->run->result = usResult;
    data->run->done = true;
  }
  WinShowWindow(hwndDlg, FALSE);
  return TRUE;
}

// The default answers of a dialog: its keys, DID_OK and DID_CANCEL dismissing it, and
// everything else as a frame answers.
MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return MRFROMSHORT(FALSE);
    case WM_CHAR:
      return MRFROMSHORT(os2::DialogKey(hwndDlg, mp1, mp2) ? TRUE : FALSE);
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      if (id == DID_OK || id == DID_CANCEL) WinDismissDlg(hwndDlg, id);
      return 0;
    }
    case WM_CLOSE:
      WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return 0;
    default:
      return os2::FrameWndProc(hwndDlg, msg, mp1, mp2);
  }
}

// Sets the text of a dialog's control; FALSE when the dialog has no control of that id.
BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, USHORT idItem, PCSZ pszText) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinSetWindowText(item, pszText) : FALSE;
}

// Copies the text of a dialog's control, at most cchBufferMax - 1 characters and a zero,
// and answers the number of characters copied.
USHORT APIENTRY WinQueryDlgItemText(HWND hwndDlg, USHORT idItem, SHORT cchBufferMax,
                                    PSZ pchBuffer) {
  if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = '\0';
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? static_cast<USHORT>(WinQueryWindowText(item, cchBufferMax, pchBuffer)) : 0;
}

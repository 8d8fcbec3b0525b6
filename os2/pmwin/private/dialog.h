// The dialog manager inside the window manager: dialog windows, their placement, the
// focus rules, and the control classes that dialog templates name (static, push button,
// entry field). Only os2/pmwin includes this.
//
// A dialog is a WC_FRAME window whose procedure is the dialog procedure (WinDefDlgProc
// hands what it does not handle to the frame's procedure). Its ControlData is a
// DialogData, which is the frame's FrameData with the dialog manager's state added; the
// frame draws the background and, for FS_DLGBORDER, the double-line border. Its controls
// are its children, owned by it, in template order (which is the tab order); they hand
// keys they do not use to the dialog through their owner.
//
// Placement: template positions and sizes are dialog units (DlgUnitsToPxX/Y), relative
// to the owner window's lower-left corner (to the desktop's when the owner is the
// desktop); the template's origin is moved to the nearest cell boundary, so a template
// looks the same wherever it opens and its labels and fields share their rows. A dialog
// with FS_DLGBORDER gets a one-cell margin around its template rectangle, where the
// border is drawn, so no control touches the border; the controls keep their template
// positions inside that margin. A dialog that would stick out of the desktop is moved
// inward by whole cells; one larger than the desktop keeps its top-left corner on it and
// is clipped at the right and at the bottom.
//
// Focus rule: after WM_INITDLG (mp1 the first WS_TABSTOP control, mp2 the creation
// parameter) an answer of 0 gives the focus to the first visible, enabled WS_TABSTOP
// control (or to the dialog when it has none), which activates the dialog; a nonzero
// answer leaves the focus and the active window where they were. Whenever the dialog
// manager gives an entry field the focus (this rule, Tab, Shift+Tab), the field's whole
// text is selected, so typing replaces it.
//
// Keys that reach WinDefDlgProc: Tab and Shift+Tab (or VK_BACKTAB) move the focus through
// the WS_TABSTOP controls in template order, wrapping around; Enter (VK_ENTER, VK_NEWLINE)
// presses the BS_DEFAULT push button, Escape posts WM_COMMAND DID_CANCEL. A focused push
// button takes Enter and Space itself. WM_COMMAND DID_OK and DID_CANCEL dismiss the
// dialog with that id; WM_CLOSE posts WM_COMMAND DID_CANCEL.
//
// Message forms of the dialog manager and its controls:
//   WM_INITDLG     mp1 the control that would get the focus, mp2 the creation parameter;
//                  0: apply the focus rule, nonzero: leave the focus alone.
//   WM_COMMAND     from a push button (clicked, or Enter or Space on it, or Enter in its
//                  dialog for the default button): posted to the button's owner with
//                  mp1 (button id, 0), mp2 (CMDSRC_PUSHBUTTON, FALSE). From Escape or
//                  WM_CLOSE: mp1 (DID_CANCEL, 0), mp2 (CMDSRC_OTHER, FALSE).
//   WM_QUERYDLGCODE  0, 0; answers the DLGC_* flags of the control.
//   EM_SETTEXTLIMIT  mp1 low: the most characters the field takes (default 32); TRUE.
//   EM_SETSEL      mp1 (anchor, cursor) in characters, clamped to the text; TRUE.
//   EM_QUERYSEL    0, 0; answers (first, end) of the selection.
//   WM_BUTTON1DOWN / WM_BUTTON1UP  mp1 (x, y) in the control's coordinates. A push
//                  button takes the focus and the capture on the press and is pressed
//                  when released over it; an entry field takes the focus and puts the
//                  cursor at the character clicked.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_DIALOG_H
#define QUANDREL_OS2_PMWIN_PRIVATE_DIALOG_H

#include <os2.h>

#include "frame.h"
#include "resource.h"
#include "window.h"

namespace os2 {

// Dialog codes (answers of WM_QUERYDLGCODE), with the platform's values.
enum : USHORT {
  DLGC_ENTRYFIELD = 0x0001,
  DLGC_BUTTON = 0x0002,
  DLGC_STATIC = 0x0008,
  DLGC_DEFAULT = 0x0010,
  DLGC_PUSHBUTTON = 0x0020,
};

// The bits of a static control's style that hold its SS_* kind.
inline constexpr ULONG kStaticTypeMask = 0x1F;

// Where a modal loop of WinProcessDlg learns that its dialog is done, and the result.
struct ModalRun {
  bool done = false;
  USHORT result = DID_ERROR;
};

// The dialog manager's state of one dialog window, kept with its frame's.
struct DialogData : FrameData {
  bool dismissed = false;
  USHORT result = 0;
  ModalRun* run = nullptr;  // set while WinProcessDlg runs the dialog

  // A dialog destroyed while its modal loop runs ends that loop (with DID_ERROR).
  ~DialogData() override;
};

// The frame rectangle of a dialog in desktop pixels: the template frame's rectangle,
// placed relative to owner_origin (the owner's lower-left corner in desktop pixels) with
// its lower-left corner moved to the nearest cell boundary (halves upwards), so that a
// template looks the same wherever it opens; then grown by margin_px on every side and
// moved inward by whole cells until its cells lie on the desktop's grid (a dialog larger
// than the desktop keeps its top-left cell on it).
RECTL PlaceDialog(const DlgItemTemplate& frame, POINTL owner_origin, LONG margin_px,
                  const screens::DesktopSize& desktop);

// Creates a hidden dialog window: a WC_FRAME with the given style (WS_VISIBLE removed),
// text and id at rect (pixels, in parent's coordinates) and procedure proc
// (WinDefDlgProc when null).
HWND CreateDialogWindow(HWND parent, HWND owner, PFNWP proc, ULONG style, PCSZ text, USHORT id,
                        const RECTL& rect);

// The width in pixels of the margin that holds a dialog's border.
LONG DialogMarginPx(ULONG style);

// Sends WM_INITDLG, applies the focus rule and, with visible, shows the dialog unless it
// was dismissed meanwhile.
void StartDialog(HWND dialog, PVOID create_params, bool visible);

// Gives a control of a dialog the focus; an entry field gets its whole text selected.
void FocusDialogItem(HWND item);

// Presses a push button: posts WM_COMMAND with its id to its owner.
void PressButton(HWND button);

// The row of a control's cells where one line of vertically centred content goes: the
// middle row, or the upper of the two middle rows.
inline int MiddleRow(const CellCanvas& canvas) { return (canvas.rows() - 1) / 2; }

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_DIALOG_H

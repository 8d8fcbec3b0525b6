// The push button class (WC_BUTTON, BS_PUSHBUTTON with BS_DEFAULT): its label centred on
// a green face, the default button marked with arrows at both ends, the focused button's
// label bright. Enter or Space on a focused button, or a click released over it, posts
// WM_COMMAND (id, CMDSRC_PUSHBUTTON) to its owner.
// Leaves out: check boxes, radio buttons, BS_HELP and BS_SYSCOMMAND, mnemonics.
#include "classes.h"
#include "dialog.h"

namespace os2 {
namespace {

constexpr uint8_t kAttrButton = 0x20;         // black on green
constexpr uint8_t kAttrButtonFocused = 0x2F;  // bright white on green
constexpr uint8_t kDefaultLeft = 0x10;        // the default button's marks: a triangle
constexpr uint8_t kDefaultRight = 0x11;       // pointing in from either end

// True when a key message is Enter or Space going down.
bool IsPressKey(MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return false;
  USHORT vk = SHORT2FROMMP(mp2);
  return vk == VK_SPACE || vk == VK_ENTER || vk == VK_NEWLINE;
}

}  // namespace

// Tells a button's owner that the button was pressed.
void PressButton(HWND button) {
  Window* w = FindWindow(button);
  if (!w) return;
  WinPostMsg(w->owner ? w->owner : w->parent, WM_COMMAND, MPFROMSHORT(w->id),
             MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// The push button's procedure: its dialog code, its keys and its clicks.
MRESULT EXPENTRY ButtonWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_QUERYDLGCODE: {
      Window* w = FindWindow(hwnd);
      USHORT code = DLGC_BUTTON | DLGC_PUSHBUTTON;
      if (w && (w->style & BS_DEFAULT)) code |= DLGC_DEFAULT;
      return MRFROMSHORT(code);
    }
    case WM_CHAR:
      if (!IsPressKey(mp1, mp2)) break;
      PressButton(hwnd);
      return MRFROMSHORT(TRUE);
    case WM_BUTTON1DOWN:
      WinSetFocus(HWND_DESKTOP, hwnd);
      SetCaptureWindow(hwnd);
      return MRFROMSHORT(TRUE);
    case WM_BUTTON1UP: {
      if (CaptureWindow() != hwnd) break;
      SetCaptureWindow(0);
      Window* w = FindWindow(hwnd);
      LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
      if (w && x >= 0 && y >= 0 && x < w->cx && y < w->cy) PressButton(hwnd);
      return MRFROMSHORT(TRUE);
    }
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Draws a push button: the face, the centred label, the default button's marks.
void PaintButton(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  canvas.Clear(0x20, kAttrButton);
  int row = MiddleRow(canvas);
  int len = static_cast<int>(w->text.size());
  uint8_t attr = FocusWindow() == hwnd ? kAttrButtonFocused : kAttrButton;
  canvas.Text((canvas.cols() - len) / 2, row, w->text, attr);
  if (w->style & BS_DEFAULT) {
    canvas.Put(0, row, kDefaultLeft, attr);
    canvas.Put(canvas.cols() - 1, row, kDefaultRight, attr);
  }
}

}  // namespace os2

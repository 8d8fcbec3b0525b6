// The frame window class (WC_FRAME) and the title bar (WC_TITLEBAR).
#include <os2.h>

#include "os2/pmwin/classes.h"
#include "os2/pmwin/wm_state.h"

namespace os2 {

MRESULT EXPENTRY FrameWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  switch (msg) {
    case WM_COMMAND:
    case WM_VSCROLL:
    case WM_INITMENU:
    case WM_ACTIVATE:
    case WM_CLOSE:
      if (client) return WinSendMsg(client, msg, mp1, mp2);
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PaintFrame(HWND /*hwnd*/, CellCanvas& canvas) { canvas.Clear(0x20, kAttrWindow); }

MRESULT EXPENTRY TitleBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PaintTitleBar(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  Window* frame = w ? FindWindow(w->parent) : nullptr;
  uint8_t attr = frame && ActiveWindow() == frame->hwnd ? kAttrTitleActive : kAttrTitleInactive;
  canvas.Clear(0x20, attr);
  if (frame) canvas.Text(0, 0, frame->text, attr);
}

}  // namespace os2

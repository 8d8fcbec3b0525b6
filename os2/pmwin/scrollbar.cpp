// Scroll bars (WC_SCROLLBAR).
#include <os2.h>

#include "os2/pmwin/classes.h"

namespace os2 {

MRESULT EXPENTRY ScrollBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PaintScrollBar(HWND /*hwnd*/, CellCanvas& canvas) { canvas.Clear(0xB1, kAttrScrollBar); }

}  // namespace os2

// The static control class (WC_STATIC): SS_TEXT with DT_LEFT, DT_CENTER, DT_TOP,
// DT_VCENTER and DT_WORDBREAK, drawn over what lies beneath (only the
// text's cells are written); SS_FGNDRECT as a filled bar (a line
// when it is thinner than a cell); SS_ICON showing the pointer resource "#id" of the
// program's own resources as picture cells.
// Leaves out: the other SS_ kinds (drawn as nothing), DT_RIGHT, DT_BOTTOM, DT_MNEMONIC,
// icons of other modules.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "classes.h"
#include "dialog.h"
#include "icon.h"
#include "text_layout.h"

namespace os2 {
namespace {

constexpr uint8_t kHorizontalLine = 0xC4;
constexpr uint8_t kFullBlock = 0xDB;

// The picture of an SS_ICON static.
struct StaticIcon : ControlData {
  PointerImage image;
};

// Loads the icon that an SS_ICON static's text ("#id") names; false when there is none.
bool LoadIcon(const std::string& text, PointerImage* image) {
  if (text.size() < 2 || text[0] != '#') return false;
  unsigned long id = std::strtoul(text.c_str() + 1, nullptr, 10);
  const auto* pointer =
      static_cast<const PointerTemplate*>(FindResource(0, RT_POINTER, static_cast<USHORT>(id)));
  return pointer && DecodePointer(*pointer, image);
}

// The first row of a static's cells that lies wholly below its top edge: where text
// from the top begins, so that a control whose edge falls inside a cell leaves that cell
// to its neighbour above (a rule just above a paragraph).
int FirstWholeRow(HWND hwnd, const CellCanvas& canvas) {
  screens::DesktopSize desktop = DesktopSize();
  LONG base = desktop.height_px - static_cast<LONG>(desktop.rows) * kCellPx;
  LONG top = DesktopRectOf(hwnd).yTop;
  int row = canvas.window().row;
  while (row < canvas.window().row + canvas.rows() - 1 &&
         base + static_cast<LONG>(desktop.rows - row) * kCellPx > top) {
    ++row;
  }
  return row - canvas.window().row;
}

// Draws an SS_TEXT static: its lines aligned as its DT_ flags say.
void PaintText(HWND hwnd, const Window& w, CellCanvas& canvas) {
  std::vector<std::string> lines =
      (w.style & DT_WORDBREAK) ? WrapText(w.text, canvas.cols()) : SplitLines(w.text);
  int n = static_cast<int>(lines.size());
  int top = FirstWholeRow(hwnd, canvas);
  if (w.style & DT_VCENTER) top = std::max((canvas.rows() - n) / 2, 0);
  for (int i = 0; i < n; ++i) {
    int len = static_cast<int>(lines[i].size());
    int col = (w.style & DT_CENTER) ? (canvas.cols() - len) / 2 : 0;
    canvas.Text(col, top + i, lines[i], kAttrDialog);
  }
}

}  // namespace

// The static's procedure: an SS_ICON static loads its icon when it is created.
MRESULT EXPENTRY StaticWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      Window* w = FindWindow(hwnd);
      if ((w->style & kStaticTypeMask) != SS_ICON) return 0;
      auto icon = std::make_unique<StaticIcon>();
      if (LoadIcon(w->text, &icon->image)) SetControlData(hwnd, std::move(icon));
      return 0;
    }
    case WM_QUERYDLGCODE:
      return MRFROMSHORT(DLGC_STATIC);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Draws a static by its kind: text, a bar, or its icon.
void PaintStatic(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  switch (w->style & kStaticTypeMask) {
    case SS_TEXT:
      PaintText(hwnd, *w, canvas);
      break;
    case SS_FGNDRECT:
      canvas.Clear(w->cy < kCellPx ? kHorizontalLine : kFullBlock, kAttrDialog);
      break;
    case SS_ICON:
      if (const StaticIcon* icon = ControlDataOf<StaticIcon>(hwnd)) {
        DrawIcon(canvas, 0, 0, canvas.cols(), canvas.rows(), icon->image, kAttrDialog);
      }
      break;
    default:
      break;
  }
}

}  // namespace os2

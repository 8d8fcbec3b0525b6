// The message box: WinMessageBox with MB_OK, MB_ICONHAND, MB_INFORMATION and MB_APPLMODAL.
// A modal dialog centred on the desktop with the title in its top border, the text wrapped
// to fit the desktop, the critical-message mark for MB_ICONHAND or the information mark
// for MB_INFORMATION, and one OK button (Enter, Escape or a click); it answers MBID_OK. It
// works with no other window, owned by the desktop.
// Leaves out: the other button sets (MB_OKCANCEL...), the other icons, MB_SYSTEMMODAL
// (every box is modal to its owner's window), MB_MOVEABLE, help.
#include "msgbox.h"

#include <os2.h>

#include <algorithm>

#include "dialog.h"
#include "icon.h"
#include "text_layout.h"
#include "window.h"
#include "wm_state.h"

namespace os2 {
namespace {

constexpr int kPadCols = 2;  // border and one blank column on either side
constexpr int kButtonCols = 8;
constexpr int kFixedRows = 5;  // border, blank, (body), blank, button, border
constexpr USHORT kIconMask = 0x00F0;
constexpr USHORT kTextId = 1000;

// A mark drawn in 8 x 8 pixels, and its colours.
struct MarkStyle {
  const char* picture[8];
  uint8_t attr;
};

// The critical-message mark: a stop sign with an exclamation mark, red on grey.
// clang-format off
constexpr MarkStyle kCriticalMark = {{
    "..####..",
    ".#....#.",
    "#..##..#",
    "#..##..#",
    "#..##..#",
    "#......#",
    ".#.##.#.",
    "..####..",
}, 0x74};

// The information mark: an i in a circle, blue on grey.
constexpr MarkStyle kInformationMark = {{
    "..####..",
    ".#.##.#.",
    "#......#",
    "#..##..#",
    "#..##..#",
    "#..##..#",
    ".#.##.#.",
    "..####..",
}, 0x71};
// clang-format on

// The mark of a box's style, or null for a box without one.
const MarkStyle* MarkFor(USHORT style) {
  switch (style & kIconMask) {
    case MB_ICONHAND:
      return &kCriticalMark;
    case MB_INFORMATION:
      return &kInformationMark;
    default:
      return nullptr;
  }
}

// A mark as a pointer picture: each pixel of the drawing becomes 4 x 4 pixels, so that
// the mark's 8 x 8 dots show the drawing exactly.
PointerImage MarkImage(const MarkStyle& mark) {
  PointerImage im;
  for (int y = 0; y < PointerImage::kSize; ++y) {
    for (int x = 0; x < PointerImage::kSize; ++x) {
      im.pels[y][x] =
          mark.picture[y / 4][x / 4] == '#' ? PointerPel::kBlack : PointerPel::kTransparent;
    }
  }
  return im;
}

// Draws a message box's title centred in its top border, and its mark.
void PaintBoxExtras(HWND box, const MessageBoxLayout& layout, const MarkStyle* mark,
                    CellCanvas& canvas) {
  Window* w = FindWindow(box);
  if (w && !w->text.empty()) {
    std::string title = " " + w->text + " ";
    int width = std::min(static_cast<int>(title.size()), std::max(canvas.cols() - 2, 0));
    canvas.Text((canvas.cols() - width) / 2, 0, std::string_view(title).substr(0, width),
                kAttrDialog);
  }
  if (mark) {
    DrawIcon(canvas, layout.mark_col, layout.mark_row, kMarkCols, kMarkRows, MarkImage(*mark),
             mark->attr);
  }
}

// A message box's procedure: any command ends it with MBID_OK, its only button.
MRESULT EXPENTRY MessageBoxProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    WinDismissDlg(hwnd, MBID_OK);
    return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The rectangle in pixels of cols x rows cells at (col, row) of a grid of grid_rows rows
// whose bottom row ends base_px above the bottom of its pixel area.
RECTL CellsToPixels(int col, int row, int cols, int rows, int grid_rows, LONG base_px) {
  LONG bottom = base_px + static_cast<LONG>(grid_rows - row - rows) * kCellPx;
  LONG left = static_cast<LONG>(col) * kCellPx;
  return {left, bottom, left + cols * kCellPx, bottom + rows * kCellPx};
}

// Creates a child of the box covering the given cells of it.
void CreateBoxChild(HWND box, const MessageBoxLayout& layout, PCSZ cls, PCSZ text, ULONG style,
                    USHORT id, int col, int row, int cols, int rows) {
  RECTL r = CellsToPixels(col, row, cols, rows, layout.rows, 0);
  WinCreateWindow(box, cls, text, style, static_cast<SHORT>(r.xLeft), static_cast<SHORT>(r.yBottom),
                  static_cast<SHORT>(r.xRight - r.xLeft), static_cast<SHORT>(r.yTop - r.yBottom),
                  box, HWND_BOTTOM, id, nullptr, nullptr);
}

}  // namespace

// Lays out a message box's border, text, mark and button in cells.
MessageBoxLayout LayoutMessageBox(std::string_view text, std::string_view title, bool mark,
                                  int desktop_cols, int desktop_rows) {
  MessageBoxLayout l;
  l.mark_col = kPadCols;
  l.mark_row = 2;
  l.text_col = kPadCols + (mark ? kMarkCols + 2 : 0);
  l.text_row = 2;
  l.lines = WrapText(text, std::max(desktop_cols - l.text_col - kPadCols, 1));
  int max_body = std::max(desktop_rows - kFixedRows, 1);
  if (static_cast<int>(l.lines.size()) > max_body) l.lines.resize(max_body);
  l.text_rows = static_cast<int>(l.lines.size());
  for (const std::string& line : l.lines) {
    l.text_cols = std::max(l.text_cols, static_cast<int>(line.size()));
  }
  int body = std::max(l.text_rows, mark ? kMarkRows : 0);
  l.rows = body + kFixedRows;
  l.cols = std::max({l.text_col + l.text_cols + kPadCols, kButtonCols + 2 * kPadCols,
                     static_cast<int>(title.size()) + 2 + 2 * kPadCols});
  l.button_cols = kButtonCols;
  l.button_col = (l.cols - kButtonCols) / 2;
  l.button_row = l.rows - 2;
  return l;
}

}  // namespace os2

// Shows a modal message box and answers the button that ended it (MBID_OK), or
// MBID_ERROR when it could not be shown or the message loop was told to quit.
USHORT APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                              USHORT idWindow, USHORT flStyle) {
  if (!os2::WmRunning()) return MBID_ERROR;
  std::string text = pszText ? pszText : "";
  std::string title = pszCaption ? pszCaption : "";
  const os2::MarkStyle* mark = os2::MarkFor(flStyle);
  screens::DesktopSize desktop = os2::DesktopSize();
  os2::MessageBoxLayout layout =
      os2::LayoutMessageBox(text, title, mark != nullptr, desktop.cols, desktop.rows);
  int col = std::max((desktop.cols - layout.cols) / 2, 0);
  int row = std::max((desktop.rows - layout.rows) / 2, 0);
  LONG base = desktop.height_px - static_cast<LONG>(desktop.rows) * os2::kCellPx;
  RECTL place = os2::CellsToPixels(col, row, layout.cols, layout.rows, desktop.rows, base);
  if (!os2::FindWindow(hwndParent)) hwndParent = HWND_DESKTOP;
  POINTL origin = os2::DesktopToWindow(hwndParent, {place.xLeft, place.yBottom});
  RECTL rect = {origin.x, origin.y, origin.x + place.xRight - place.xLeft,
                origin.y + place.yTop - place.yBottom};
  HWND box = os2::CreateDialogWindow(hwndParent, hwndOwner, os2::MessageBoxProc,
                                     FS_DLGBORDER | WS_CLIPSIBLINGS | WS_SAVEBITS, title.c_str(),
                                     idWindow, rect);
  if (!box) return MBID_ERROR;
  os2::SetCellPainter(box, [box, layout, mark](os2::CellCanvas& canvas) {
    os2::PaintBoxExtras(box, layout, mark, canvas);
  });
  std::string shown;
  for (const std::string& line : layout.lines) shown += line + "\n";
  os2::CreateBoxChild(box, layout, WC_STATIC, shown.c_str(), SS_TEXT | DT_LEFT | WS_VISIBLE,
                      os2::kTextId, layout.text_col, layout.text_row, layout.text_cols,
                      layout.text_rows);
  os2::CreateBoxChild(box, layout, WC_BUTTON, "OK",
                      BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE, MBID_OK,
                      layout.button_col, layout.button_row, layout.button_cols, 1);
  os2::StartDialog(box, nullptr, true);
  USHORT result = WinProcessDlg(box);
  WinDestroyWindow(box);
  return result == MBID_OK ? MBID_OK : MBID_ERROR;
}

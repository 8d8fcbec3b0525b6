// The desktop as cells: each shown window drawn by its class, then its content painter,
// then its children, back to front, clipped to its ancestors.
#include "classes.h"
#include "wm_state.h"

namespace os2 {
namespace {

// Box-drawing characters of code page 437: corners tl, tr, bl, br, then - and |.
constexpr uint8_t kSingleBox[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr uint8_t kDoubleBox[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Draws one window and its children into the grid, within clip.
void DrawWindow(screens::CellGrid* grid, HWND hwnd, const CellRect& clip) {
  Window* w = FindWindow(hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return;
  CellRect cells = CellsOfRect(DesktopRectOf(hwnd), true);
  CellRect inner = clip.Intersect(cells);
  if (inner.empty()) return;
  CellCanvas canvas(grid, cells, inner);
  if (w->cls->paint) w->cls->paint(hwnd, canvas);
  if (w->content) w->content(canvas);
  if (w->style & WS_MINIMIZED) return;
  std::vector<HWND> children = w->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) DrawWindow(grid, *it, inner);
}

}  // namespace

// A canvas on a window's cells, clipped to clip and the grid.
CellCanvas::CellCanvas(screens::CellGrid* grid, CellRect window, CellRect clip)
    : grid_(grid), window_(window), clip_(clip.Intersect({0, 0, grid->cols, grid->rows})) {}

// The grid cell of a window cell, or nullptr outside the clip.
screens::Cell* CellCanvas::CellAt(int col, int row) {
  int c = window_.col + col, r = window_.row + row;
  if (!clip_.contains(c, r)) return nullptr;
  return &grid_->at(c, r);
}

// Writes a character cell.
void CellCanvas::Put(int col, int row, uint8_t ch, uint8_t attr) {
  if (screens::Cell* cell = CellAt(col, row)) *cell = {ch, attr, 0};
}

// Writes a picture cell.
void CellCanvas::PutPict(int col, int row, uint8_t dots, uint8_t attr) {
  if (screens::Cell* cell = CellAt(col, row)) {
    *cell = {0x20, attr, static_cast<uint16_t>(0x100 | dots)};
  }
}

// Fills a rectangle of cells.
void CellCanvas::Fill(int col, int row, int cols, int rows, uint8_t ch, uint8_t attr) {
  for (int r = row; r < row + rows; ++r) {
    for (int c = col; c < col + cols; ++c) Put(c, r, ch, attr);
  }
}

// Writes a row of characters.
int CellCanvas::Text(int col, int row, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    Put(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  }
  return static_cast<int>(text.size());
}

// Draws the four edges and corners of a box.
void CellCanvas::Box(int col, int row, int cols, int rows, BoxLine line, uint8_t attr) {
  if (cols <= 0 || rows <= 0) return;
  const uint8_t* b = line == BoxLine::Double ? kDoubleBox : kSingleBox;
  int right = col + cols - 1, bottom = row + rows - 1;
  for (int c = col + 1; c < right; ++c) {
    Put(c, row, b[4], attr);
    Put(c, bottom, b[4], attr);
  }
  for (int r = row + 1; r < bottom; ++r) {
    Put(col, r, b[5], attr);
    Put(right, r, b[5], attr);
  }
  Put(col, row, b[0], attr);
  Put(right, row, b[1], attr);
  Put(col, bottom, b[2], attr);
  Put(right, bottom, b[3], attr);
}

// Recolours a cell.
void CellCanvas::SetAttr(int col, int row, uint8_t attr) {
  if (screens::Cell* cell = CellAt(col, row)) cell->attr = attr;
}

// Draws the desktop, then every top-level window from the back to the front.
void ComposeDesktop(screens::CellGrid* grid) {
  const screens::DesktopSize& d = Wm().desktop;
  grid->cols = d.cols;
  grid->rows = d.rows;
  grid->cells.assign(static_cast<size_t>(d.cols) * d.rows, {0x20, kAttrDesktop, 0});
  Window* desktop = FindWindow(HWND_DESKTOP);
  std::vector<HWND> tops = desktop->children;
  CellRect all = {0, 0, d.cols, d.rows};
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) DrawWindow(grid, *it, all);
  if (Wm().overlay) Wm().overlay(*grid);
}

// Shows the composed desktop on the screen.
void PresentDesktop() {
  if (!WmRunning()) return;
  ComposeDesktop(&Wm().composed);
  Wm().screen->Present(Wm().composed);
  Wm().unshown = false;
}

// Sets what is drawn over the whole desktop.
void SetDesktopOverlay(std::function<void(screens::CellGrid& grid)> overlay) {
  Wm().overlay = std::move(overlay);
}

}  // namespace os2

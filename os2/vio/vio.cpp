// Advanced VIO: VioCreatePS, VioDestroyPS, VioAssociate, VioSetDeviceCellSize,
// VioGetDeviceCellSize, VioSetCurType, VioSetCurPos, VioGetBuf, VioSetState,
// VioSetOrg, VioWrtCharStr, VioShowPS and WinDefAVioWindowProc.
// A presentation space is a buffer of character cells (a character byte and one
// attribute byte each) that the program writes; VioShowPS copies part of it to what the
// associated window shows, from the origin cell at the window's top-left, cut off at the
// window's right and bottom edges.
// Leaves out: cell formats other than one attribute byte, cell sizes other than 8 x 8
// (a request for another size keeps 8 x 8, as a display without that font would), the
// palette and overscan states, and every Vio call that the program does not make.
#include <os2.h>

#include <map>
#include <vector>

#include "window.h"

namespace os2 {
namespace {

constexpr SHORT kCellSize = 8;
constexpr USHORT kHiddenCursor = 0xFFFF;

struct PresentationSpace {
  SHORT rows = 0;
  SHORT cols = 0;
  std::vector<BYTE> buffer;  // what the program writes
  std::vector<BYTE> shown;   // what the window shows
  HWND hwnd = 0;             // the window of the associated device context
  USHORT cursor_row = 0;
  USHORT cursor_col = 0;
  VIOCURSORINFO cursor = {kCellSize - 2, kCellSize - 1, 1, 0};
  bool bright_backgrounds = false;
  SHORT org_row = 0;
  SHORT org_col = 0;
};

struct VioState {
  std::map<HVPS, PresentationSpace> spaces;
  HVPS next = 1;
};

// Every presentation space by handle.
VioState& Vio() {
  static VioState s;
  return s;
}

// A presentation space by handle, or nullptr.
PresentationSpace* Find(HVPS hvps) {
  auto it = Vio().spaces.find(hvps);
  return it == Vio().spaces.end() ? nullptr : &it->second;
}

// The attribute a cell shows with: without bright backgrounds bit 7 would blink, and
// the screen does not blink, so it is dropped.
uint8_t ShownAttr(const PresentationSpace& ps, BYTE attr) {
  return ps.bright_backgrounds ? attr : static_cast<uint8_t>(attr & 0x7F);
}

// Draws the shown cells of a presentation space into its window, and its cursor when
// visible and the window has the focus.
void DrawSpace(HVPS hvps, CellCanvas& canvas) {
  PresentationSpace* ps = Find(hvps);
  if (!ps) return;
  for (int r = 0; r < canvas.rows(); ++r) {
    int row = ps->org_row + r;
    if (row < 0 || row >= ps->rows) continue;
    for (int c = 0; c < canvas.cols(); ++c) {
      int col = ps->org_col + c;
      if (col < 0 || col >= ps->cols) continue;
      size_t at = (static_cast<size_t>(row) * ps->cols + col) * 2;
      canvas.Put(c, r, ps->shown[at], ShownAttr(*ps, ps->shown[at + 1]));
    }
  }
  if (ps->cursor.attr != kHiddenCursor && FocusWindow() == ps->hwnd) {
    int r = ps->cursor_row - ps->org_row, c = ps->cursor_col - ps->org_col;
    size_t at = (static_cast<size_t>(ps->cursor_row) * ps->cols + ps->cursor_col) * 2;
    BYTE attr = ps->shown[at + 1];
    canvas.SetAttr(c, r, ShownAttr(*ps, static_cast<BYTE>(((attr & 0x0F) << 4) | (attr >> 4))));
  }
}

// Takes a presentation space off its window.
void Detach(PresentationSpace* ps) {
  if (ps->hwnd && FindWindow(ps->hwnd)) SetCellPainter(ps->hwnd, nullptr);
  ps->hwnd = 0;
}

}  // namespace
}  // namespace os2

using os2::PresentationSpace;

// Creates a presentation space of sDepth rows by sWidth columns, format 0 with one
// attribute byte per cell, filled with blanks in grey on black.
USHORT APIENTRY VioCreatePS(PHVPS phvps, SHORT sDepth, SHORT sWidth, SHORT sFormat, SHORT sAttrs,
                            HVPS /*hvpsReserved*/) {
  if (!phvps || sDepth <= 0 || sWidth <= 0 || sFormat != FORMAT_CGA || sAttrs != 1) {
    return ERROR_VIO_INVALID_PARMS;
  }
  if (static_cast<long>(sDepth) * sWidth * 2 > 0xFFFF) return ERROR_VIO_INVALID_PARMS;
  os2::VioState& v = os2::Vio();
  HVPS hvps = v.next++;
  PresentationSpace& ps = v.spaces[hvps];
  ps.rows = sDepth;
  ps.cols = sWidth;
  ps.buffer.resize(static_cast<size_t>(sDepth) * sWidth * 2);
  for (size_t i = 0; i < ps.buffer.size(); i += 2) {
    ps.buffer[i] = 0x20;
    ps.buffer[i + 1] = 0x07;
  }
  ps.shown = ps.buffer;
  *phvps = hvps;
  return NO_ERROR;
}

// Destroys a presentation space, taking it off its window first.
USHORT APIENTRY VioDestroyPS(HVPS hvps) {
  PresentationSpace* ps = os2::Find(hvps);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  os2::Detach(ps);
  os2::Vio().spaces.erase(hvps);
  return NO_ERROR;
}

// Makes a presentation space draw into the window of a device context; hdc 0 detaches it.
USHORT APIENTRY VioAssociate(HDC hdc, HVPS hvps) {
  PresentationSpace* ps = os2::Find(hvps);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  os2::Detach(ps);
  if (hdc == 0) return NO_ERROR;
  HWND hwnd = os2::WindowOfDC(hdc);
  if (!hwnd) return ERROR_VIO_INVALID_HANDLE;
  ps->hwnd = hwnd;
  os2::SetCellPainter(hwnd, [hvps](os2::CellCanvas& canvas) { os2::DrawSpace(hvps, canvas); });
  return NO_ERROR;
}

// Asks for a cell size; the display has 8 x 8 cells only, which the space keeps.
USHORT APIENTRY VioSetDeviceCellSize(SHORT sHeight, SHORT sWidth, HVPS hvps) {
  if (!os2::Find(hvps)) return ERROR_VIO_INVALID_HANDLE;
  if (sHeight <= 0 || sWidth <= 0) return ERROR_VIO_INVALID_PARMS;
  return NO_ERROR;
}

// The cell size of a presentation space.
USHORT APIENTRY VioGetDeviceCellSize(PSHORT psHeight, PSHORT psWidth, HVPS hvps) {
  if (!os2::Find(hvps)) return ERROR_VIO_INVALID_HANDLE;
  if (psHeight) *psHeight = os2::kCellSize;
  if (psWidth) *psWidth = os2::kCellSize;
  return NO_ERROR;
}

// Sets the cursor's shape; attr 0xFFFF hides it.
USHORT APIENTRY VioSetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio) {
  PresentationSpace* ps = os2::Find(hvio);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (!pvioCursorInfo) return ERROR_VIO_INVALID_PARMS;
  ps->cursor = *pvioCursorInfo;
  return NO_ERROR;
}

// Moves the cursor to a cell.
USHORT APIENTRY VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio) {
  PresentationSpace* ps = os2::Find(hvio);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (usRow >= static_cast<USHORT>(ps->rows)) return ERROR_VIO_ROW;
  if (usColumn >= static_cast<USHORT>(ps->cols)) return ERROR_VIO_COL;
  ps->cursor_row = usRow;
  ps->cursor_col = usColumn;
  return NO_ERROR;
}

// The cell buffer as host memory and its length in bytes; it stays at that address until
// the space is destroyed.
USHORT APIENTRY VioGetBuf(PBYTE* ppLVB, PUSHORT pcbLVB, HVIO hvio) {
  PresentationSpace* ps = os2::Find(hvio);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (ppLVB) *ppLVB = ps->buffer.data();
  if (pcbLVB) *pcbLVB = static_cast<USHORT>(ps->buffer.size());
  return NO_ERROR;
}

// Sets a state of the space; only VIOINTENSITY (type 2): fs 1 bright backgrounds, 0 blink.
USHORT APIENTRY VioSetState(PVOID pState, HVIO hvio) {
  PresentationSpace* ps = os2::Find(hvio);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  auto* intensity = static_cast<PVIOINTENSITY>(pState);
  if (!intensity || intensity->cb != sizeof(VIOINTENSITY) || intensity->type != 2) {
    return ERROR_VIO_INVALID_PARMS;
  }
  ps->bright_backgrounds = intensity->fs != 0;
  return NO_ERROR;
}

// Sets the cell of the space that the window's top-left cell shows.
USHORT APIENTRY VioSetOrg(SHORT sRow, SHORT sColumn, HVPS hvps) {
  PresentationSpace* ps = os2::Find(hvps);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (sRow < 0 || sRow >= ps->rows) return ERROR_VIO_ROW;
  if (sColumn < 0 || sColumn >= ps->cols) return ERROR_VIO_COL;
  ps->org_row = sRow;
  ps->org_col = sColumn;
  return NO_ERROR;
}

// Writes characters from a cell onwards, continuing on the next rows and stopping at the
// end of the space; the attributes stay as they are.
USHORT APIENTRY VioWrtCharStr(PCCH pchString, USHORT cbString, USHORT usRow, USHORT usColumn,
                              HVIO hvio) {
  PresentationSpace* ps = os2::Find(hvio);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (usRow >= static_cast<USHORT>(ps->rows)) return ERROR_VIO_ROW;
  if (usColumn >= static_cast<USHORT>(ps->cols)) return ERROR_VIO_COL;
  if (!pchString && cbString) return ERROR_VIO_INVALID_PARMS;
  size_t cell = static_cast<size_t>(usRow) * ps->cols + usColumn;
  size_t cells = ps->buffer.size() / 2;
  for (USHORT i = 0; i < cbString && cell < cells; ++i, ++cell) {
    ps->buffer[cell * 2] = static_cast<BYTE>(pchString[i]);
  }
  return NO_ERROR;
}

// Makes the window show sDepth rows of sWidth cells of the buffer, starting at cell
// offset offCell.
USHORT APIENTRY VioShowPS(SHORT sDepth, SHORT sWidth, SHORT offCell, HVPS hvps) {
  PresentationSpace* ps = os2::Find(hvps);
  if (!ps) return ERROR_VIO_INVALID_HANDLE;
  if (sDepth < 0 || sWidth < 0 || offCell < 0) return ERROR_VIO_INVALID_PARMS;
  int row0 = offCell / ps->cols, col0 = offCell % ps->cols;
  for (int r = row0; r < row0 + sDepth && r < ps->rows; ++r) {
    for (int c = col0; c < col0 + sWidth && c < ps->cols; ++c) {
      size_t at = (static_cast<size_t>(r) * ps->cols + c) * 2;
      ps->shown[at] = ps->buffer[at];
      ps->shown[at + 1] = ps->buffer[at + 1];
    }
  }
  return NO_ERROR;
}

// The default handling of a window with a presentation space: it shows the space's
// origin at its top-left whatever its size, so a size change needs nothing more.
MRESULT APIENTRY WinDefAVioWindowProc(HWND /*hwnd*/, USHORT /*msg*/, MPARAM /*mp1*/,
                                      MPARAM /*mp2*/) {
  return 0;
}

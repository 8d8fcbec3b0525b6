// The text-cell window of the client: its presentation space and the showing of the page.
#include "display/text_cell_window.h"

constexpr TextCellWindow INITIAL_TEXT_CELL_WINDOW = {0, 0, nullptr, 0};
TextCellWindow textCellWindow = INITIAL_TEXT_CELL_WINDOW;

namespace {

// Builds the presentation space of a page of addressDigits digits on the window's device
// context and lays the empty page out in it.
void BuildPresentationSpace(int addressDigits) {
  TextCellWindow& w = textCellWindow;
  pageLayout = PageLayoutFor(addressDigits);
  VioCreatePS(&w.hvps, PAGE_ROWS, static_cast<SHORT>(pageLayout.cols), 0, 1, 0);
  VioAssociate(w.hdc, w.hvps);
  VioSetDeviceCellSize(CELL_CY, CELL_CX, w.hvps);
  HideTextCursor(w.hvps);
  VioSetCurPos(0, 0, w.hvps);
  PBYTE buffer = nullptr;
  USHORT length = 0;
  VioGetBuf(&buffer, &length, w.hvps);
  // The page logic is handed only a buffer that holds the whole page.
  w.pageBuf = length >= pageLayout.bufLen ? buffer : nullptr;
  w.pageBufLen = w.pageBuf ? length : 0;
  VIOINTENSITY intensity = {6, 2, 1};
  VioSetState(&intensity, w.hvps);
}

// Takes the presentation space off the window and destroys it.
void DestroyPresentationSpace() {
  VioAssociate(0, textCellWindow.hvps);
  VioDestroyPS(textCellWindow.hvps);
  textCellWindow.pageBuf = nullptr;
  textCellWindow.pageBufLen = 0;
}

}  // namespace

// Builds the presentation space, maps the view and lays out and fills the page.
void CreateTextCellWindow(HWND hwnd, int addressDigits, PhysAddr* viewAddress, PFARPTR viewPtr) {
  TextCellWindow& w = textCellWindow;
  w.hdc = WinOpenWindowDC(hwnd);
  BuildPresentationSpace(addressDigits);
  MemoryDeviceRequest(DEVFN_MAP, viewPtr, viewAddress);
  VioSetOrg(0, 0, w.hvps);
  ReadMarksSetting();
  RenderPageLayout(w.pageBuf, w.pageBufLen);
  RenderAddressColumn(w.pageBuf, *viewAddress);
  RefreshPageBytes(w.pageBuf, *viewPtr, 1);
}

// A page of as many digits as before keeps its presentation space.
void RelayoutTextCellWindow(int addressDigits) {
  if (addressDigits == pageLayout.digits) return;
  DestroyPresentationSpace();
  BuildPresentationSpace(addressDigits);
  VioSetOrg(0, 0, textCellWindow.hvps);
  RenderPageLayout(textCellWindow.pageBuf, textCellWindow.pageBufLen);
}

// Redraws the whole page from the buffer.
void ShowPage() {
  VioShowPS(PAGE_ROWS, static_cast<SHORT>(pageLayout.cols), 0, textCellWindow.hvps);
}

// Answers a paint request with the whole page.
void PaintPage(HWND hwnd) {
  RECTL rectangle;
  HPS hps = WinBeginPaint(hwnd, 0, &rectangle);
  ShowPage();
  WinEndPaint(hps);
}

// Tears the presentation space down at shutdown.
void DestroyTextCellWindow() { DestroyPresentationSpace(); }

// Puts the cursor on the last two scan lines of a cell and hides it.
void HideTextCursor(HVPS hvps) {
  SHORT height = 0;
  SHORT width = 0;
  VioGetDeviceCellSize(&height, &width, hvps);
  VIOCURSORINFO cursor = {static_cast<USHORT>(height - 2), static_cast<USHORT>(height - 1), 0,
                          0xFFFF};
  VioSetCurType(&cursor, hvps);
}

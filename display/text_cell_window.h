// The text-cell window: the client window shows the dump page through an Advanced VIO
// presentation space of 16 rows of pageLayout.cols cells of 8 x 8 pixels (73 for 8-digit
// addresses), whose cell buffer is the page.
//
// Contract: after CreateTextCellWindow, textCellWindow.pageBuf holds the complete first
// page (layout, addresses from the view's, all 256 bytes drawn) and stays at the same
// address until DestroyTextCellWindow; pageBuf is null when the platform gave no usable
// buffer, and the page operations then leave it alone. Writes into the buffer show only at
// ShowPage.
#ifndef QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H
#define QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H

#include <os2.h>

#include "device/memory_device.h"
#include "display/dump_page.h"

// The size of a cell in pixels, the presentation space's and the desktop's.
constexpr SHORT CELL_CX = 8;
constexpr SHORT CELL_CY = 8;

struct TextCellWindow {
  HDC hdc;            // the client window's device context
  HVPS hvps;          // the presentation space
  DumpPage pageBuf;   // its cell buffer, the dump page
  USHORT pageBufLen;  // the buffer's length in bytes (pageLayout.bufLen)
};

// Before WM_CREATE: no device context, no presentation space, no buffer.
extern const TextCellWindow INITIAL_TEXT_CELL_WINDOW;

// The client's text-cell window for the whole run, INITIAL_TEXT_CELL_WINDOW at start.
extern TextCellWindow textCellWindow;

// The whole of WM_CREATE of the client window hwnd: sets pageLayout for an address column
// of addressDigits digits, builds the presentation space of that page with bright
// backgrounds and a hidden cursor, maps the view at *viewAddress with the view's packets
// (the device's map request on *viewPtr and *viewAddress, which it may rewrite), reads
// whether changes are marked (QUANDREL_MARKS) and fills the first page from them. Nothing
// is shown yet.
void CreateTextCellWindow(HWND hwnd, int addressDigits, PhysAddr* viewAddress, PFARPTR viewPtr);

// Gives the page an address column of addressDigits digits: a presentation space of the
// new layout's width (pageLayout) with the empty page laid out, its addresses and bytes
// still to be written (RenderAddressColumn, a forcing RefreshPageBytes). Nothing changes
// when the column keeps its digits. The window's size is the caller's.
void RelayoutTextCellWindow(int addressDigits);

// Makes the window show every cell of the page as the buffer holds them now.
void ShowPage();

// The whole of WM_PAINT: shows the whole page, whatever part needs repainting.
void PaintPage(HWND hwnd);

// Detaches the presentation space from the window and destroys it (after the message
// loop, before the frame is destroyed). Nothing shows or writes the page afterwards.
void DestroyTextCellWindow();

// Keeps the text cursor of the presentation space hidden.
void HideTextCursor(HVPS hvps);

#endif  // QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H

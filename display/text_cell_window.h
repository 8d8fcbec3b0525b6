// The text-cell window: the client window shows the dump page through an Advanced VIO
// presentation space of 16 x 73 cells of 8 x 8 pixels, whose cell buffer is the page.
//
// Contract: after CreateTextCellWindow, textCellWindow.pageBuf holds the complete first
// page (layout, addresses from 0, all 256 bytes drawn) and stays at the same address until
// DestroyTextCellWindow; pageBuf is null when the platform gave no usable buffer, and the
// page operations then leave it alone. Writes into the buffer show only at ShowPage.
#ifndef QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H
#define QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H

#include <os2.h>

#include "display/dump_page.h"

struct TextCellWindow {
  HDC hdc;            // the client window's device context
  HVPS hvps;          // the presentation space
  DumpPage pageBuf;   // its cell buffer, the dump page
  USHORT pageBufLen;  // the buffer's length in bytes (PAGE_BUF_LEN)
};

extern TextCellWindow textCellWindow;

#endif  // QUANDREL_DISPLAY_TEXT_CELL_WINDOW_H

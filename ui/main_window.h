// Start-up, the main window and its message routing: the client window class and its
// procedure WNDPROC, the frame subclass FRAMESUBWNDPROC that keeps the frame from growing
// past its start-up size, and the values the whole run shares.
#ifndef QUANDREL_UI_MAIN_WINDOW_H
#define QUANDREL_UI_MAIN_WINDOW_H

#include <os2.h>

#include "device/memory_device.h"
#include "display/dump_page.h"
#include "display/text_cell_window.h"

// The values the whole run shares.
struct MainWindow {
  HAB hab;              // the anchor block
  HMQ hmq;              // the message queue
  HWND hwndFrame;       // the main frame window
  HWND hwndClient;      // its client window: the window of the timer and commands
  PFNWP oldFrameProc;   // the frame's own procedure, under the subclass
  SHORT frameCx;        // the frame's start-up width, its largest tracking width
  SHORT frameCy;        // the frame's start-up height, its largest tracking height
};

// The values before main runs: no anchor block, no queue, no window.
extern const MainWindow INITIAL_MAIN_WINDOW;

// The values of the run, INITIAL_MAIN_WINDOW at start.
extern MainWindow mainWindow;

// The size of the client area: the whole dump page in cells of 8 x 8 pixels, for a page
// of 8-digit addresses.
constexpr SHORT CLIENT_CX = 584;
constexpr SHORT CLIENT_CY = 128;

// The width of the client area for a page of the given layout: a cell wider than
// CLIENT_CX for each address digit past 8.
constexpr SHORT ClientCxFor(const PageLayout& layout) {
  return static_cast<SHORT>(layout.cols * CELL_CX);
}
static_assert(ClientCxFor(INITIAL_PAGE_LAYOUT) == CLIENT_CX);

// The text shown when the driver is missing, four lines each ended by a line feed.
extern const CHAR START_UP_FAILURE_TEXT[];

// Where the view starts, from the value of QUANDREL_ADDRESS (null when it is unset) read
// as the address fields read it: that address when it is at most lastView, the highest
// view address; 0 and refused when it lies above; 0 when the value is empty or holds no
// address.
struct StartAddress {
  PhysAddr address;
  bool refused;
  bool operator==(const StartAddress&) const = default;
};
StartAddress StartAddressFor(PCSZ value, PhysAddr lastView);

// Everything between the creation of the message queue and the message loop: opens the
// device (on failure shows START_UP_FAILURE_TEXT and returns 0) and asks it for the last
// address of the space, which is also the search range's first end, and for its reference
// (core/reference_view.h; a page drawn against one shows its differences), sets the view's
// address from QUANDREL_ADDRESS (StartAddressFor), registers the class (returns 0 when
// refused), builds the frame with a client as wide as the space's page (ClientCxFor), whose
// creation maps the view, centres, shows and subclasses it, sets the menu and the scroll
// bar, flashes STATUS_OUT_OF_RANGE over the window when the start address was refused,
// starts the refresh timer and gives the frame the view's title (ApplyTitle). Returns 1
// when the view is Live.
USHORT StartUp();

// The client rectangle of clientCx x CLIENT_CY centred on a desktop of the given
// rectangle: x = (width - clientCx) / 2 and y = (height - CLIENT_CY) / 2, each in signed
// 16-bit arithmetic with the quotient truncated toward zero (a desktop one pixel narrower
// than the client gives 0, not -1). The platform may then move the frame onto the desktop.
RECTL CentredClientRect(const RECTL& desktop, SHORT clientCx = CLIENT_CX);

// Places the frame around a client area of the page's size (ClientCxFor(pageLayout))
// centred on the desktop, as start-up does; that size is also its largest tracking size.
void FitFrameToPage();

// The client window procedure: routes each message to the part that handles it.
MRESULT EXPENTRY WNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The frame subclass: the tracking rule, everything else to oldFrameProc.
MRESULT EXPENTRY FRAMESUBWNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

#endif  // QUANDREL_UI_MAIN_WINDOW_H

// The viewer's main function: start-up, the message loop and shutdown in order.
#include <os2.h>

#include "device/range_search.h"
#include "display/text_cell_window.h"
#include "ui/main_window.h"

// Runs the viewer. Exit status 0 when the window system ended cleanly; 1 when the driver
// is missing (after its message box) or the window class was refused.
int main() {
  mainWindow.hab = WinInitialize(0);
  mainWindow.hmq = WinCreateMsgQueue(mainWindow.hab, 0);
  ReadSearchThreadsSetting();
  if (!StartUp()) return 1;
  QMSG qmsg;
  while (WinGetMsg(mainWindow.hab, &qmsg, 0, 0, 0)) WinDispatchMsg(mainWindow.hab, &qmsg);
  DestroyTextCellWindow();
  WinDestroyWindow(mainWindow.hwndFrame);
  WinDestroyMsgQueue(mainWindow.hmq);
  return WinTerminate(mainWindow.hab) ? 0 : 1;
}

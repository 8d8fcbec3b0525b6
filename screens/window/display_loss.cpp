// A lost display: Xlib's handler of fatal I/O errors on X11, the display's error on Wayland.
#include "screens/window/display_loss.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

namespace screens {
namespace {

// Xlib calls this when the connection is lost, in place of its own handler.
int EndOnFatalXlibError(Display*) { EndProcessForLostDisplay(); }

}  // namespace

void EndProcessForLostDisplay() {
  static constexpr char kLine[] = "quandrel: the display connection was lost\n";
  ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)written;  // nothing more can be done when standard error is gone as well
  _exit(1);
}

void EndProcessOnLostX11Display() { XSetIOErrorHandler(EndOnFatalXlibError); }

bool WaylandDisplayLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  return wl_display_get_error(info.info.wl.display) != 0;
}

}  // namespace screens

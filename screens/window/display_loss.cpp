// A lost display: Xlib's handler of fatal I/O errors on X11, the display's error on Wayland.
#include "screens/window/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <cstring>

namespace screens {
namespace {

// The Wayland client library's function that tells a failed connection, once loaded.
decltype(&::wl_display_get_error) g_wayland_display_error = nullptr;

// Xlib calls this when the connection is lost, in place of its own handler.
int EndOnFatalXlibError(Display*) { EndProcessForLostDisplay(); }

// Loads Xlib and makes EndOnFatalXlibError its handler of a lost connection; false with
// *why when Xlib cannot be loaded.
bool SetXlibHandler(std::string* why) {
  SharedLibrary library("libX11.so.6");
  decltype(&::XSetIOErrorHandler) set_io_error_handler = nullptr;
  library.Find("XSetIOErrorHandler", &set_io_error_handler);
  if (!library.Loaded(why)) return false;
  set_io_error_handler(EndOnFatalXlibError);
  return true;
}

// Loads the Wayland client library's function of a failed connection; false with *why
// when it cannot be loaded.
bool LoadWaylandDisplayError(std::string* why) {
  SharedLibrary library("libwayland-client.so.0");
  library.Find("wl_display_get_error", &g_wayland_display_error);
  return library.Loaded(why);
}

}  // namespace

void EndProcessForLostDisplay() {
  static constexpr char kLine[] = "quandrel: the display connection was lost\n";
  ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)written;  // nothing more can be done when standard error is gone as well
  _exit(1);
}

bool WatchForLostDisplay(const SdlLibrary& sdl, std::string* why) {
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  if (!driver) return true;
  if (std::strcmp(driver, "x11") == 0) return SetXlibHandler(why);
  if (std::strcmp(driver, "wayland") == 0) return LoadWaylandDisplayError(why);
  return true;
}

bool WaylandDisplayLost(const SdlLibrary& sdl, SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_wayland_display_error || !sdl.SDL_GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_WAYLAND) {
    return false;
  }
  return g_wayland_display_error(info.info.wl.display) != 0;
}

}  // namespace screens

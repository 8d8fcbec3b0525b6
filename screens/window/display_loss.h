// What the window screen does when its display goes away under it: the display's server
// (the X server, or the Wayland compositor) ends, or something kills this client's
// connection to it.
#ifndef QUANDREL_SCREENS_WINDOW_DISPLAY_LOSS_H
#define QUANDREL_SCREENS_WINDOW_DISPLAY_LOSS_H

#include <string>

#include "screens/window/sdl_library.h"

namespace screens {

// Ends the process at once for a lost display: the line "quandrel: the display connection
// was lost" on standard error and exit status 1. Nothing else runs, no exit handler and
// no destructor: every cleanup of SDL and of the libraries under it would speak to the
// lost server again, and the window screen leaves no terminal to restore.
[[noreturn]] void EndProcessForLostDisplay();

// Watches for a lost display on the video driver SDL runs, from now on. On X11, Xlib's
// fatal I/O error (the connection is lost) ends the process with EndProcessForLostDisplay,
// where Xlib's own handler prints its lines and calls exit; on Wayland, WaylandDisplayLost
// tells. The driver's library (libX11.so.6, libwayland-client.so.0) is loaded here: false
// with one plain line in *why when it cannot be.
bool WatchForLostDisplay(const SdlLibrary& sdl, std::string* why);

// On Wayland, once WatchForLostDisplay has run: true when the connection of window's
// display has failed, which SDL reports only as a quit request. False for a window on
// another video driver.
bool WaylandDisplayLost(const SdlLibrary& sdl, SDL_Window* window);

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_DISPLAY_LOSS_H

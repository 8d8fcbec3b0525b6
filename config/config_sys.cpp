// The system configuration of this installation: the drivers the platform loads at start
// (each from its own environment variable) and the screens it can show the desktop on;
// and the program's command line, handed to the platform's start.
#include <cstdlib>
#include <memory>
#include <string>

#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "screens/terminal/terminal_screen.h"
#ifdef QUANDREL_WINDOW_SCREEN
#include "screens/window/window_screen.h"
#endif

namespace {

const os2::DriverLine kDrivers[] = {
    {"KESTRIN", kestrin::Install},
};

#ifdef QUANDREL_WINDOW_SCREEN
// True when the user's session has a desktop to open a window on.
bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The window screen; when it cannot be opened (its font missing, the display unreachable),
// one line on standard error and the terminal screen instead.
std::unique_ptr<screens::Screen> MakeWindowOrTerminal(std::string* why) {
  std::string window_why;
  if (std::unique_ptr<screens::Screen> window = screens::MakeWindowScreen(&window_why)) {
    return window;
  }
  os2::PlatformReportError("quandrel: " + window_why + "; using the terminal instead");
  return screens::MakeTerminalScreen(why);
}

#endif

// The window screen, where this build has it, is the default on a desktop.
const os2::ScreenLine kScreens[] = {
#ifdef QUANDREL_WINDOW_SCREEN
    {"window", DisplayAvailable, MakeWindowOrTerminal},
#endif
    {"terminal", nullptr, screens::MakeTerminalScreen},
};

const os2::SystemConfig kConfig = {kDrivers, std::size(kDrivers), kScreens, std::size(kScreens)};

// Registers the configuration and the command line before the program's main runs. The
// C library calls each function of .init_array with main's argc, argv and envp; as this
// file is linked into the program's executable alone, only the program's start reads a
// command line.
void Register(int argc, char** argv, char** /*envp*/) {
  os2::PlatformSetConfig(&kConfig);
  os2::PlatformSetCommandLine(argc, argv);
}
[[gnu::section(".init_array"), gnu::used]] void (*const kRegister)(int, char**, char**) = Register;

}  // namespace

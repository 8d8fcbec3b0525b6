// The system configuration of this installation: the drivers the platform loads at start
// (each from its own environment variable) and the screens it can show the desktop on.
#include <memory>
#include <string>

#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "screens/terminal/terminal_screen.h"

namespace {

const os2::DriverLine kDrivers[] = {
    {"KESTRIN", kestrin::Install},
};

const os2::ScreenLine kScreens[] = {
    {"terminal", nullptr, screens::MakeTerminalScreen},
};

const os2::SystemConfig kConfig = {kDrivers, std::size(kDrivers), kScreens, std::size(kScreens)};

// Registers the configuration before the program's main runs.
const bool kRegistered = (os2::PlatformSetConfig(&kConfig), true);

}  // namespace

// The system configuration of this installation: the drivers the platform loads at start
// (each from its setting's variable), the screens it can show the desktop on, and the
// program's own settings: which screen, whether changes are marked and where the view
// starts. All of it is constant, so that the platform finds it at start with no code run
// before main. The start address is checked with the program's own reader of addresses.
#include "config/config_sys.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "device/range_search.h"
#include "screens/terminal/terminal_screen.h"
#include "ui/hex_text.h"
#ifdef QUANDREL_WINDOW_SCREEN
#include "screens/window/window_screen.h"
#endif

namespace config {
namespace {

constexpr os2::DriverLine kDrivers[] = {
    {&kestrin::kSourceSetting, kestrin::Install},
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
  os2::PlatformReportError(std::string(kProgramName) + ": " + window_why +
                           "; using the terminal instead");
  return screens::MakeTerminalScreen(why);
}

#endif

// The window screen, where this build has it, is the default on a desktop.
constexpr os2::ScreenLine kScreens[] = {
#ifdef QUANDREL_WINDOW_SCREEN
    {"window", DisplayAvailable, MakeWindowOrTerminal},
#endif
    {"terminal", nullptr, screens::MakeTerminalScreen},
};

// The names of the screens, in words.
std::string ScreenNames() {
  std::vector<std::string> names;
  for (const os2::ScreenLine& line : kScreens) names.emplace_back(line.name);
  return os2::SettingChoices(names);
}

// True when value names a screen of this configuration.
bool NamesAScreen(std::string_view value, std::string* wanted) {
  for (const os2::ScreenLine& line : kScreens) {
    if (value == line.name) return true;
  }
  *wanted = ScreenNames();
  return false;
}

constexpr char kScreenVariable[] = "QUANDREL_SCREEN";

// The screen the desktop is shown on; unset or empty, the first of kScreens available.
constexpr os2::Setting kScreenSetting = {
    kScreenVariable, "screen", 0, "SCREEN", nullptr, "show the viewer on SCREEN",
    ScreenNames,     NamesAScreen};

// The values of the marks' variable, in words.
std::string MarksValues() { return "1 or 0"; }

// True for the values the program reads as marks on (1) or off (0).
bool MarksWellFormed(std::string_view value, std::string* wanted) {
  if (value == "1" || value == "0") return true;
  *wanted = MarksValues();
  return false;
}

// Whether the program marks the bytes that change; the program reads the variable itself.
constexpr os2::Setting kMarksSetting = {
    "QUANDREL_MARKS", "marks", 0, nullptr, "1", "mark bytes that change", MarksValues,
    MarksWellFormed};

// The values of the search's threads, in words.
std::string SearchThreadsValues() { return "a whole number from 1 to 8"; }

// True for a number of threads that the search reads as one.
bool SearchThreadsWellFormed(std::string_view value, std::string* wanted) {
  int threads = 0;
  if (ParseSearchThreads(std::string(value).c_str(), &threads)) return true;
  *wanted = SearchThreadsValues();
  return false;
}

// How many threads a search of a large range runs on; the program reads the variable
// itself, once at start-up, and takes the processor's cores up to 8 when it is unset.
constexpr os2::Setting kSearchThreadsSetting = {
    "QUANDREL_SEARCH_THREADS", "search-threads", 0, "N", nullptr,
    "search large ranges on N threads", SearchThreadsValues, SearchThreadsWellFormed};

// The values of the start address, in words.
std::string AddressValues() { return "a hexadecimal address such as B8000 or 0x1_0000_0000"; }

// True for a value that the program's address fields read whole as one address.
bool AddressWellFormed(std::string_view value, std::string* wanted) {
  if (IsHexAddress(std::string(value).c_str())) return true;
  *wanted = AddressValues();
  return false;
}

// Where the physical view starts; the program reads the variable itself and refuses, once
// its window is up, an address past its space.
constexpr os2::Setting kAddressSetting = {
    "QUANDREL_ADDRESS", "address", 0, "HEX", nullptr, "start the view at the physical address HEX",
    AddressValues,      AddressWellFormed};

constexpr const os2::Setting* kSettings[] = {
    &kestrin::kSourceSetting,
    &kestrin::kCr3Setting,
    &kestrin::kPagingSetting,
    &kestrin::kAgainstSetting,
    &kestrin::kSnapshotsSetting,
    &kScreenSetting,
#ifdef QUANDREL_WINDOW_SCREEN
    &screens::kScaleSetting,
#endif
    &kMarksSetting,
    &kAddressSetting,
    &kSearchThreadsSetting,
};

// The value of a variable of the process's environment.
const char* FromEnvironment(const char* variable) { return std::getenv(variable); }

// What the process's command line and environment ask of the start.
os2::StartPlan StartFromCommandLine(const std::vector<std::string>& args) {
  return PlanStart(kSettings, args, FromEnvironment);
}

}  // namespace

Settings ProgramSettings() { return kSettings; }

}  // namespace config

constinit const os2::SystemConfig os2::kSystemConfig = {
    config::kProgramName, config::kDrivers,        std::size(config::kDrivers),
    config::kScreens,     std::size(config::kScreens), config::kScreenVariable,
    config::StartFromCommandLine};

// The running platform: its clock, its screen, its standard-error lines (report.h) and
// its start from the system configuration. Everything of the substitute reaches the host
// through here; the program never includes this header, and drivers include only
// report.h and setting.h of it.
#ifndef QUANDREL_OS2_BOOT_PLATFORM_H
#define QUANDREL_OS2_BOOT_PLATFORM_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os2/boot/report.h"
#include "os2/boot/setting.h"
#include "os2/doscalls/clock.h"
#include "screens/screen.h"

namespace os2 {

// One line of the system configuration that installs a driver: the driver's setting,
// whose variable holds what the driver is to do, and the call that installs it (value
// may be null). install returns false and one plain line in *why when the driver does not
// install.
struct DriverLine {
  const Setting* setting;
  bool (*install)(const char* value, std::string* why);
};

// One screen the platform can show the desktop on. available says whether it can be the
// default here (a display for a window screen); make builds it or says why it cannot.
struct ScreenLine {
  const char* name;
  bool (*available)();
  std::unique_ptr<screens::Screen> (*make)(std::string* why);
};

// What the configuration makes of the process's command line and settings: start, with
// variables set from the options; or print a text and end; or refuse with one line.
struct StartPlan {
  enum class Action { kStart, kPrint, kRefuse };
  Action action = Action::kStart;
  // kStart: the variables to set, with their values, before drivers and screens read them.
  std::map<std::string, std::string> variables;
  // kPrint: the text for standard output, line ends and all. kRefuse: the line for
  // standard error, without its end.
  std::string text;
  // kPrint and kRefuse: the status the process ends with.
  int status = 0;
};

// The system configuration: the program's name, which begins the platform's own lines;
// drivers in installation order; screens in order of preference for the default, and the
// variable that names one; and what the process's command line asks (start, given the
// arguments with the program's name first; nullptr when there is no command line to read).
struct SystemConfig {
  const char* name;
  const DriverLine* drivers;
  size_t driver_count;
  const ScreenLine* screens;
  size_t screen_count;
  const char* screen_variable;
  StartPlan (*start)(const std::vector<std::string>& args);
};

// The system configuration of the executable, a constant that the configuration linked
// into it defines (config/ in the program's executable), so that it is there before any
// code runs. It is declared weak: a binary that defines none (most tests) has none, and
// starts the platform with PlatformStart.
[[gnu::weak]] extern const SystemConfig kSystemConfig;

// Starts the platform on given adapters (tests). Neither is owned; both outlive the run.
void PlatformStart(Clock* clock, screens::Screen* screen);

// Starts the platform once, from kSystemConfig and the environment, if it has not been
// started. The first start of a process reads the process's own arguments from
// /proc/self/cmdline (when it cannot, one line on standard error and status 2) and hands
// them to the configuration's start: it then sets the variables the plan gives, or prints
// the plan's text on standard output, or its line on standard error, and ends the process
// with the plan's status; a text that cannot be written ends it instead with one line
// "NAME: write error: REASON" on standard error and status 1. It then installs the drivers
// (their failures go to standard error at once) and chooses the screen that the screen
// variable names, or the first one available when it is unset or empty; a name of no
// screen of the configuration ends the process with one line and status 2. Without
// kSystemConfig, one line and status 2. The screen itself is made at first use.
void PlatformEnsureStarted();

// Stops the platform: ends a window manager session that the program left running (one
// that ended without WinTerminate), gives the terminal back, prints the lines kept
// meanwhile, removes drivers and selectors. The platform can be started again afterwards.
void PlatformStop();

// The platform clock. Starts the platform if needed.
Clock& PlatformClock();

// The platform screen, made at first use. Starts the platform if needed; ends the process
// with one line on standard error when the chosen screen cannot be made.
screens::Screen& PlatformScreen();

// Prints the lines kept while the screen owned the terminal, then "N more lines dropped"
// when there were more.
void PlatformFlushErrors();

// What the platform calls of a running window manager session: present shows the
// desktop before the thread sleeps; end drops the session when the platform stops; woke
// tells it that the thread slept (DosSleep) and runs again.
struct SessionHooks {
  void (*present)();
  void (*end)();
  void (*woke)();
};

// Registers the hooks of the session that starts (WinInitialize), or none (null, at
// WinTerminate). The hooks are not owned and outlive the session.
void PlatformSetSessionHooks(const SessionHooks* hooks);
// Presents the desktop through the session's hook, when a session runs.
void PlatformPresent();
// Tells the session, when one runs, that the thread slept and runs again.
void PlatformWoke();

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_PLATFORM_H

// The running platform: its clock, its screen, its standard-error lines and its start
// from the system configuration. Everything of the substitute reaches the host through
// here; the program never includes this header.
#ifndef QUANDREL_OS2_BOOT_PLATFORM_H
#define QUANDREL_OS2_BOOT_PLATFORM_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "os2/doscalls/clock.h"
#include "screens/screen.h"

namespace os2 {

// One line of the system configuration that installs a driver: the environment variable
// that holds the driver's setting, and the call that installs it (value may be null).
// install returns false and one plain line in *why when the driver does not install.
struct DriverLine {
  const char* variable;
  bool (*install)(const char* value, std::string* why);
};

// One screen the platform can show the desktop on. available says whether it can be the
// default here (a display for a window screen); make builds it or says why it cannot.
struct ScreenLine {
  const char* name;
  bool (*available)();
  std::unique_ptr<screens::Screen> (*make)(std::string* why);
};

// The system configuration: drivers in installation order, screens in order of
// preference for the default.
struct SystemConfig {
  const DriverLine* drivers;
  size_t driver_count;
  const ScreenLine* screens;
  size_t screen_count;
};

// Registers the configuration that a start from the environment reads (the program's
// executable does this before main runs).
void PlatformSetConfig(const SystemConfig* config);

// Registers the program's command line (the arguments main would get), which a start from
// the environment reads first: see command_line.h. The program's executable does this
// before main runs; tests do not, so their starts see no command line.
void PlatformSetCommandLine(int argc, char** argv);

// Starts the platform on given adapters (tests). Neither is owned; both outlive the run.
void PlatformStart(Clock* clock, screens::Screen* screen);

// Starts the platform once, from the configuration and the environment, if it has not
// been started: sets the variables the registered command line's options stand for (or
// ends the process after the usage text or the version, status 0, or after a usage error's
// line on standard error, status 2), installs the drivers (their failures go to standard
// error at once) and chooses the screen from QUANDREL_SCREEN. A QUANDREL_MARKS other than
// 1, 0 or empty, or an unknown screen name, ends the process with status 2 and one line on
// standard error. The screen itself is made at first use.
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

// Writes a line for standard error now, or keeps it until the screen has given the
// terminal back: at most 32 lines are kept, each cut to its first 200 bytes, and later
// ones are only counted. Every line the platform writes there, these and its own, is
// written as PlatformPrintable shows it.
void PlatformReportError(const std::string& line);

// Prints the lines kept while the screen owned the terminal, then "N more lines dropped"
// when there were more.
void PlatformFlushErrors();

// text with every byte that is not printable ASCII shown as '?', so that a setting or a
// path quoted in a line never sends control characters to the terminal.
std::string PlatformPrintable(std::string_view text);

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

// Platform start and stop, the clock, the screen and the standard-error lines.
#include "os2/boot/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os2/boot/process_arguments.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace os2 {
namespace {

// The most lines kept while the screen owns the terminal, and the most bytes kept of each.
constexpr size_t kMaxKeptLines = 32;
constexpr size_t kMaxKeptLineBytes = 200;

struct State {
  bool command_line_read = false;  // by the first start from the configuration
  bool started = false;
  Clock* clock = nullptr;
  screens::Screen* screen = nullptr;
  const ScreenLine* screen_line = nullptr;  // chosen but not made yet
  std::unique_ptr<RealClock> own_clock;
  std::unique_ptr<screens::Screen> own_screen;
  std::vector<std::string> kept_lines;
  size_t dropped_lines = 0;  // reported after kept_lines was full
  const SessionHooks* session = nullptr;
  bool exit_hook = false;
};

// The platform's one state, made on first use.
State& state() {
  static State s;
  return s;
}

// Gives the terminal back when the process ends without WinTerminate.
void StopAtExit() { PlatformStop(); }

// Writes one line to standard error, as PlatformPrintable shows it.
void WriteErrorLine(std::string_view line) {
  std::fprintf(stderr, "%s\n", PlatformPrintable(line).c_str());
}

// Writes text on standard output and closes it, so that an error the file system reports
// only at the close is seen too: true, or false with errno set when it cannot.
bool PrintAndClose(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fclose(stdout) == 0 && written;
}

// The screen named name, or the first available one when name is null or empty.
const ScreenLine* ChooseScreen(const SystemConfig& config, const char* name) {
  for (size_t i = 0; i < config.screen_count; ++i) {
    const ScreenLine& line = config.screens[i];
    if (name && *name) {
      if (std::strcmp(line.name, name) == 0) return &line;
    } else if (!line.available || line.available()) {
      return &line;
    }
  }
  return nullptr;
}

// Acts on the process's command line as the configuration plans: sets the variables of
// its plan, or prints its text or its line and ends the process.
void ApplyCommandLine(const SystemConfig& config) {
  if (!config.start) return;
  std::vector<std::string> args;
  std::string why;
  if (!ReadProcessArguments(kOwnArgumentsPath, &args, &why)) {
    WriteErrorLine(std::string(config.name) + ": " + why);
    std::exit(2);
  }
  StartPlan plan = config.start(args);
  switch (plan.action) {
    case StartPlan::Action::kPrint:
      if (!PrintAndClose(plan.text)) {
        const int error = errno;
        WriteErrorLine(std::string(config.name) + ": write error: " + std::strerror(error));
        std::exit(1);
      }
      std::exit(plan.status);
    case StartPlan::Action::kRefuse:
      WriteErrorLine(plan.text);
      std::exit(plan.status);
    case StartPlan::Action::kStart:
      for (const auto& [variable, value] : plan.variables) {
        setenv(variable.c_str(), value.c_str(), 1);
      }
      return;
  }
}

}  // namespace

void PlatformStart(Clock* clock, screens::Screen* screen) {
  State& s = state();
  s.started = true;
  s.clock = clock;
  s.screen = screen;
}

void PlatformEnsureStarted() {
  State& s = state();
  if (s.started) return;
  if (!&kSystemConfig) {
    WriteErrorLine("the platform has no system configuration");
    std::exit(2);
  }
  const SystemConfig& config = kSystemConfig;
  if (!s.command_line_read) {
    s.command_line_read = true;
    ApplyCommandLine(config);
  }
  const char* screen_name = std::getenv(config.screen_variable);
  const ScreenLine* line = ChooseScreen(config, screen_name);
  if (!line) {
    WriteErrorLine(std::string(config.name) + ": unknown screen '" +
                   (screen_name ? screen_name : "") + "' in " + config.screen_variable);
    std::exit(2);
  }
  s.started = true;
  s.own_clock = std::make_unique<RealClock>();
  s.clock = s.own_clock.get();
  s.screen_line = line;
  if (!s.exit_hook) {
    std::atexit(StopAtExit);
    s.exit_hook = true;
  }
  for (size_t i = 0; i < config.driver_count; ++i) {
    const DriverLine& driver = config.drivers[i];
    std::string why;
    if (!driver.install(std::getenv(driver.setting->variable), &why) && !why.empty()) {
      PlatformReportError(why);
    }
  }
}

void PlatformStop() {
  State& s = state();
  if (const SessionHooks* session = s.session) {
    s.session = nullptr;
    session->end();
  }
  s.own_screen.reset();
  s.screen = nullptr;
  s.screen_line = nullptr;
  PlatformFlushErrors();
  DevRemoveAll();
  SelFreeAll();
  s.own_clock.reset();
  s.clock = nullptr;
  s.started = false;
}

Clock& PlatformClock() {
  PlatformEnsureStarted();
  return *state().clock;
}

screens::Screen& PlatformScreen() {
  PlatformEnsureStarted();
  State& s = state();
  if (!s.screen && s.screen_line) {
    std::string why;
    s.own_screen = s.screen_line->make(&why);
    if (!s.own_screen) {
      WriteErrorLine(std::string(kSystemConfig.name) + ": " + why);
      std::exit(1);
    }
    s.screen = s.own_screen.get();
  }
  return *s.screen;
}

void PlatformReportError(const std::string& line) {
  State& s = state();
  if (s.screen && s.screen->OwnsTerminal()) {
    if (s.kept_lines.size() < kMaxKeptLines) {
      s.kept_lines.push_back(line.substr(0, kMaxKeptLineBytes));
    } else {
      ++s.dropped_lines;
    }
  } else {
    WriteErrorLine(line);
  }
}

void PlatformFlushErrors() {
  State& s = state();
  for (const std::string& line : s.kept_lines) WriteErrorLine(line);
  if (s.dropped_lines > 0) {
    WriteErrorLine(std::to_string(s.dropped_lines) +
                   (s.dropped_lines == 1 ? " more line dropped" : " more lines dropped"));
  }
  s.kept_lines.clear();
  s.dropped_lines = 0;
}

std::string PlatformPrintable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

void PlatformSetSessionHooks(const SessionHooks* hooks) { state().session = hooks; }

void PlatformPresent() {
  if (state().session) state().session->present();
}

void PlatformWoke() {
  if (state().session) state().session->woke();
}

}  // namespace os2

// Platform start and stop, the clock, the screen and the standard-error lines.
#include "os2/boot/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os2/boot/command_line.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace os2 {
namespace {

// The most lines kept while the screen owns the terminal, and the most bytes kept of each.
constexpr size_t kMaxKeptLines = 32;
constexpr size_t kMaxKeptLineBytes = 200;

struct State {
  const SystemConfig* config = nullptr;
  int argc = 0;
  char** argv = nullptr;  // the command line, until the first start has read it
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

// Acts on the registered command line, once per process: sets the variables its options
// stand for, or prints the usage text, the version or a usage error and ends the process.
void ApplyCommandLine(State& s) {
  if (!s.argv) return;
  CommandLine line = ParseCommandLine(std::vector<std::string>(s.argv, s.argv + s.argc));
  s.argv = nullptr;
  switch (line.action) {
    case CommandAction::kHelp:
      std::fputs(kUsageText, stdout);
      std::exit(0);
    case CommandAction::kVersion:
      std::puts(kVersionLine);
      std::exit(0);
    case CommandAction::kUsageError:
      PlatformReportError(line.error);
      std::exit(2);
    case CommandAction::kRun:
      for (const auto& [variable, value] : line.settings) {
        setenv(variable.c_str(), value.c_str(), 1);
      }
      return;
  }
}

}  // namespace

void PlatformSetCommandLine(int argc, char** argv) {
  state().argc = argc;
  state().argv = argv;
}

void PlatformSetConfig(const SystemConfig* config) { state().config = config; }

void PlatformStart(Clock* clock, screens::Screen* screen) {
  State& s = state();
  s.started = true;
  s.clock = clock;
  s.screen = screen;
}

void PlatformEnsureStarted() {
  State& s = state();
  if (s.started) return;
  if (!s.config) {
    WriteErrorLine("quandrel: the platform has no system configuration");
    std::exit(2);
  }
  ApplyCommandLine(s);
  const std::string marks_error = MarksValueError(std::getenv("QUANDREL_MARKS"));
  if (!marks_error.empty()) {
    PlatformReportError(marks_error);
    std::exit(2);
  }
  const char* screen_name = std::getenv("QUANDREL_SCREEN");
  const ScreenLine* line = ChooseScreen(*s.config, screen_name);
  if (!line) {
    WriteErrorLine(std::string("quandrel: unknown screen '") + (screen_name ? screen_name : "") +
                   "' in QUANDREL_SCREEN");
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
  for (size_t i = 0; i < s.config->driver_count; ++i) {
    const DriverLine& driver = s.config->drivers[i];
    std::string why;
    if (!driver.install(std::getenv(driver.variable), &why) && !why.empty()) {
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
      WriteErrorLine("quandrel: " + why);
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

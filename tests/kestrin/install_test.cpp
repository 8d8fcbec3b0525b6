// The driver's installation at the platform's start from the environment: which settings
// install it, and the one line on standard error for each that does not.
#include <gtest/gtest.h>
#include <os2.h>
#include <stdlib.h>

#include <optional>

#include "kestrin/kestrin.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"

namespace {

using kestrin_test::Device;
using kestrin_test::Pattern;
using kestrin_test::TempDir;

// A screen line that is never made: these tests do not show a desktop.
std::unique_ptr<screens::Screen> NoScreen(std::string* why) {
  *why = "no screen in this test";
  return nullptr;
}

const os2::DriverLine kDrivers[] = {{&kestrin::kSourceSetting, kestrin::Install}};
const os2::ScreenLine kScreens[] = {{"none", nullptr, NoScreen}};

}  // namespace

// The system configuration of this test program: the driver alone, and no command line.
constinit const os2::SystemConfig os2::kSystemConfig = {
    "test_kestrin", kDrivers, 1, kScreens, 1, "QUANDREL_SCREEN", nullptr};

namespace {

struct Outcome {
  USHORT open_rc;
  std::string stderr_text;
};

// Starts the platform with KESTRIN set to setting (unset for nullopt), opens the device
// and stops again; what DosOpen returned and what went to standard error.
Outcome StartWith(const std::optional<std::string>& setting) {
  if (setting) {
    setenv("KESTRIN", setting->c_str(), 1);
  } else {
    unsetenv("KESTRIN");
  }
  unsetenv("QUANDREL_SCREEN");
  testing::internal::CaptureStderr();
  os2::PlatformEnsureStarted();
  Device device;
  USHORT rc = device.Open();
  if (rc == NO_ERROR) device.Close();
  os2::PlatformStop();
  return Outcome{rc, testing::internal::GetCapturedStderr()};
}

TEST(Install, SettingsThatInstallTheDriver) {
  TempDir dir;
  std::string image = dir.Write("image", Pattern(0x1000));
  const std::optional<std::string> settings[] = {std::nullopt, "", "sim", "file:" + image};
  for (const auto& setting : settings) {
    Outcome outcome = StartWith(setting);
    EXPECT_EQ(outcome.open_rc, NO_ERROR) << setting.value_or("(unset)");
    EXPECT_EQ(outcome.stderr_text, "") << setting.value_or("(unset)");
  }
}

TEST(Install, NoneInstallsNothingAndSaysNothing) {
  Outcome outcome = StartWith("none");
  EXPECT_EQ(outcome.open_rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(outcome.stderr_text, "");
}

// The line for a setting that names no source, as it shows the setting.
std::string Unknown(const std::string& shown) {
  return "KESTRIN: unknown memory source \"" + shown +
         "\"; use sim, file:PATH, qemu:SOCKET, core:PATH, devmem or none";
}

TEST(Install, ABadSettingLeavesTheDriverOutWithOneLine) {
  TempDir dir;
  const std::string text = dir.Write("text", {'h', 'i', '\n'});
  struct Row {
    std::string setting;
    std::string line;
  } rows[] = {
      {"bogus", Unknown("bogus")},
      {"SIM", Unknown("SIM")},
      {"qemu", Unknown("qemu")},
      {"x\x1b]0;title\x07", Unknown("x?]0;title?")},
      {"file:", "KESTRIN: file: needs the path of a memory file, as in file:/tmp/guest.ram"},
      {"file:" + dir.Path("missing"),
       "KESTRIN: cannot open " + dir.Path("missing") + ": No such file or directory"},
      {"file:" + dir.Path(""), "KESTRIN: " + dir.Path("") + " is not a regular file"},
      {"core:", "KESTRIN: core: needs the path of a core file, as in core:/tmp/guest.core"},
      {"core:" + dir.Path("missing"),
       "KESTRIN: cannot open " + dir.Path("missing") + ": No such file or directory"},
      {"core:" + text, "KESTRIN: core:" + text +
                           ": not an ELF file; core: takes an ELF core file of a whole machine "
                           "(QEMU dump-guest-memory, virsh dump --memory-only, kdump's "
                           "/proc/vmcore, makedumpfile -E)"},
  };
  for (const Row& row : rows) {
    Outcome outcome = StartWith(row.setting);
    EXPECT_EQ(outcome.open_rc, ERROR_FILE_NOT_FOUND) << row.setting;
    EXPECT_EQ(outcome.stderr_text, row.line + "\n") << row.setting;
  }
}

}  // namespace

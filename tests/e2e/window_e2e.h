// What the window screen's end-to-end tests share.
#ifndef QUANDREL_TESTS_E2E_WINDOW_E2E_H
#define QUANDREL_TESTS_E2E_WINDOW_E2E_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
extern "C" void __asan_init();
#endif

namespace e2e {

// Whether the viewer under test checks for leaks as it exits.
enum class LeakCheck { kOn, kOff };

// Settings for the viewer under test in a build with AddressSanitizer (none in other
// builds): the test's own ASAN_OPTIONS; with LeakCheck::kOn the leak checker runs with
// tests/lsan.supp (unless the test's LSAN_OPTIONS name other suppressions), which names
// the desktop libraries' own leaks, says nothing of the suppressions it used, and Mesa's
// software driver is loaded from the start, as Mesa unloads it when SDL closes the
// display and the memory that its data pointed to would read as leaks of no known library.
inline std::vector<std::string> ViewerSanitizerSettings(LeakCheck leaks = LeakCheck::kOn) {
#ifdef __SANITIZE_ADDRESS__
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "");
  if (leaks == LeakCheck::kOff) return {asan_options + ":detect_leaks=0"};
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::filesystem::path tests = std::filesystem::path(__FILE__).parent_path().parent_path();
  std::vector<std::string> settings = {
      asan_options, "LSAN_OPTIONS=" +
                        (lsan ? std::string(lsan) : "suppressions=" + (tests / "lsan.supp").string()) +
                        ":print_suppressions=0"};
  Dl_info runtime{};  // the sanitizer's runtime, which must be loaded first
  if (dladdr(reinterpret_cast<void*>(&__asan_init), &runtime) && runtime.dli_fname) {
    const std::filesystem::path driver =
        std::filesystem::path(runtime.dli_fname).parent_path() / "dri" / "swrast_dri.so";
    if (std::filesystem::exists(driver)) {
      settings.push_back(std::string("LD_PRELOAD=") + runtime.dli_fname + ":" + driver.string());
    }
  }
  return settings;
#else
  (void)leaks;
  return {};
#endif
}

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_WINDOW_E2E_H

// What the window screen's end-to-end tests share.
#ifndef QUANDREL_TESTS_E2E_WINDOW_E2E_H
#define QUANDREL_TESTS_E2E_WINDOW_E2E_H

#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

// Settings for the viewer under test. In a build with AddressSanitizer the viewer runs
// without leak detection: the desktop's libraries (D-Bus, which SDL starts; Mesa) keep
// memory until exit. The window screen's own code is checked for leaks in tests/screens.
inline std::vector<std::string> ViewerSanitizerSettings() {
#ifdef __SANITIZE_ADDRESS__
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
#else
  return {};
#endif
}

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_WINDOW_E2E_H

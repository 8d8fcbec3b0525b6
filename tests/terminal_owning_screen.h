// A screen for tests of the platform's standard-error lines: it owns the terminal, so the
// lines wait until it gives the terminal back. It shows nothing and has no input.
#ifndef QUANDREL_TESTS_TERMINAL_OWNING_SCREEN_H
#define QUANDREL_TESTS_TERMINAL_OWNING_SCREEN_H

#include "screens/screen.h"

namespace testing_support {

class TerminalOwningScreen : public screens::Screen {
 public:
  screens::DesktopSize Size() const override { return {80, 25, 640, 200}; }
  void Present(const screens::CellGrid&) override {}
  bool WaitEvent(int, screens::Event*) override { return false; }
  bool OwnsTerminal() const override { return true; }
};

}  // namespace testing_support

#endif  // QUANDREL_TESTS_TERMINAL_OWNING_SCREEN_H

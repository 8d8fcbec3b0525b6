// Placeholder until the terminal screen lands.
#include "screens/terminal/terminal_screen.h"

namespace screens {

std::unique_ptr<Screen> MakeTerminalScreen(std::string* why) {
  *why = "the terminal screen is not built yet";
  return nullptr;
}

}  // namespace screens

// Placeholder: the driver's installation from its setting.
#include "kestrin/kestrin.h"

namespace kestrin {

bool Install(const char* setting, std::string* why) {
  std::string value = setting ? setting : "";
  if (value == "none") return true;
  *why = "KESTRIN: driver not built yet";
  return false;
}

}  // namespace kestrin

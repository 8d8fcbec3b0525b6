// Formatting of the resource compiler's error messages.
#include "tools/rc/diagnostic.h"

namespace rc {

std::string FormatPlace(const Place& place) {
  if (place.line == 0) return place.file;
  return place.file + ":" + std::to_string(place.line);
}

std::string FormatError(const CompileError& error) {
  return FormatPlace(error.place) + ": " + error.message;
}

}  // namespace rc

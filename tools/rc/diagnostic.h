// The one kind of failure of the resource compiler: a message tied to a place in an input
// file, printed as "file:line: message" before the compiler exits with status 1.
#ifndef QUANDREL_TOOLS_RC_DIAGNOSTIC_H
#define QUANDREL_TOOLS_RC_DIAGNOSTIC_H

#include <string>

namespace rc {

// Where something was written: a file name and a 1-based line (0 when the whole file is
// meant).
struct Place {
  std::string file;
  int line = 0;
};

// Thrown at the first error; nothing is written after it.
struct CompileError {
  Place place;
  std::string message;
};

// The error as the user reads it: "file:line: message", or "file: message" for line 0.
std::string FormatError(const CompileError& error);

// The place as "file:line", for messages that point back to an earlier definition.
std::string FormatPlace(const Place& place);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_DIAGNOSTIC_H

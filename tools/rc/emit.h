// Writes compiled resources as a C++ source file: the window manager's tables
// (the window manager's resource.h) and a static initializer that registers them for module 0.
#ifndef QUANDREL_TOOLS_RC_EMIT_H
#define QUANDREL_TOOLS_RC_EMIT_H

#include <string>
#include <vector>

#include "tools/rc/script.h"

namespace rc {

// The C++ source; script names the script in the file's opening comment.
std::string EmitCpp(const std::vector<Resource>& resources, const std::string& script);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_EMIT_H

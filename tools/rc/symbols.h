// The platform's constants that a resource script may name (MIS_TEXT, WS_VISIBLE, VK_F8,
// WC_STATIC, DID_OK, ...), with their values taken from <os2.h>.
#ifndef QUANDREL_TOOLS_RC_SYMBOLS_H
#define QUANDREL_TOOLS_RC_SYMBOLS_H

#include <cstdint>
#include <string>

namespace rc {

// Sets *value to the constant's value and answers true, or answers false for a name the
// platform does not define. A window class (WC_*) has its value 0xFFFF00nn.
bool PlatformConstant(const std::string& name, int64_t* value);

// The low word of a preregistered window class constant (WC_FRAME, WC_STATIC, ...).
uint16_t ClassAtom(const char* wc);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_SYMBOLS_H

// The driver's lines for standard error. They all reach it through the platform
// (os2::PlatformReportError, or the lines of a failed installation), which writes every
// line as os2::PlatformPrintable shows it; Printable is that same rule, for a line the
// driver also compares or keeps.
#ifndef QUANDREL_KESTRIN_REPORT_H
#define QUANDREL_KESTRIN_REPORT_H

#include <string>
#include <string_view>

#include "os2/boot/platform.h"

namespace kestrin {

// text with every byte that is not printable ASCII shown as '?' (os2::PlatformPrintable).
inline std::string Printable(std::string_view text) { return os2::PlatformPrintable(text); }

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REPORT_H

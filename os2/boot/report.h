// The platform's lines for standard error, as hosts (the drivers) write them: at once, or
// kept while the screen owns the terminal; every line shown without control characters.
#ifndef QUANDREL_OS2_BOOT_REPORT_H
#define QUANDREL_OS2_BOOT_REPORT_H

#include <string>
#include <string_view>

namespace os2 {

// Writes a line for standard error now, or keeps it until the screen has given the
// terminal back: at most 32 lines are kept, each cut to its first 200 bytes, and later
// ones are only counted. Every line the platform writes there, these and its own, is
// written as PlatformPrintable shows it.
void PlatformReportError(const std::string& line);

// text with every byte that is not printable ASCII shown as '?', so that a setting or a
// path quoted in a line never sends control characters to the terminal.
std::string PlatformPrintable(std::string_view text);

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_REPORT_H

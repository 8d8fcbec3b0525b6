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

// The failures of a source that go on while it runs, each reported once: a line is
// written (made printable) unless it is the line written last.
class ReportOnce {
 public:
  // Writes line for standard error unless it is the last line written.
  void Report(const std::string& line) {
    std::string printable = Printable(line);
    if (printable == last_) return;
    last_ = printable;
    os2::PlatformReportError(printable);
  }
  // Forgets the last line, so that the next failure is written whatever it is.
  void Clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REPORT_H

// The driver's lines for standard error. They all reach it through the platform
// (os2::PlatformReportError, or the lines of a failed installation), which writes every
// line as os2::PlatformPrintable shows it, so a setting or a path quoted in a line never
// sends control characters to the terminal.
#ifndef QUANDREL_KESTRIN_REPORT_H
#define QUANDREL_KESTRIN_REPORT_H

#include <string>

#include "os2/boot/report.h"

namespace kestrin {

// The failures of a source that go on while it runs, each reported once: a line is
// written unless it is the line written last.
class ReportOnce {
 public:
  // Writes line for standard error unless it is the last line written.
  void Report(const std::string& line) {
    if (line == last_) return;
    last_ = line;
    os2::PlatformReportError(line);
  }
  // Forgets the last line, so that the next failure is written whatever it is.
  void Clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REPORT_H

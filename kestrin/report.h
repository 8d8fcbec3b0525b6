// The driver's lines for standard error.
#ifndef QUANDREL_KESTRIN_REPORT_H
#define QUANDREL_KESTRIN_REPORT_H

#include <string>
#include <string_view>

#include "os2/boot/platform.h"

namespace kestrin {

// text with every byte that is not printable ASCII shown as '?', so that a setting or a
// path quoted in a line never sends control characters to the terminal.
inline std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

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

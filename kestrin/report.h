// The driver's lines for standard error.
#ifndef QUANDREL_KESTRIN_REPORT_H
#define QUANDREL_KESTRIN_REPORT_H

#include <string>
#include <string_view>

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

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_REPORT_H

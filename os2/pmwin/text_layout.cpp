// Line splitting and word wrapping for text drawn in cells.
#include "text_layout.h"

#include <algorithm>

namespace os2 {
namespace {

// The text without its trailing blanks.
std::string_view TrimRight(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Appends the wrapped lines of one line (no line feeds in it) to out.
void WrapLine(std::string_view line, size_t width, std::vector<std::string>* out) {
  line = TrimRight(line);
  if (line.empty()) {
    out->emplace_back();
    return;
  }
  size_t pos = 0;
  while (pos < line.size()) {
    std::string_view rest = line.substr(pos);
    if (rest.size() <= width) {
      out->emplace_back(rest);
      break;
    }
    // The last blank at which a break leaves at most width columns on this line.
    size_t brk = rest.find_last_of(' ', width);
    std::string_view head =
        brk == std::string_view::npos ? std::string_view() : TrimRight(rest.substr(0, brk));
    if (head.empty()) {
      out->emplace_back(rest.substr(0, width));
      pos += width;
    } else {
      out->emplace_back(head);
      pos += brk;
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
  }
}

}  // namespace

// Splits a text at its line feeds.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return lines;
}

// Wraps each line of a text to the width.
std::vector<std::string> WrapText(std::string_view text, int width) {
  size_t w = static_cast<size_t>(std::max(width, 1));
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(text)) WrapLine(line, w, &out);
  return out;
}

}  // namespace os2

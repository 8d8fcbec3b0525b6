// Laying out text in character cells: lines split at line feeds and, for word-wrapping
// controls and the message box, wrapped at word boundaries to a width in cells.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_TEXT_LAYOUT_H
#define QUANDREL_OS2_PMWIN_PRIVATE_TEXT_LAYOUT_H

#include <string>
#include <string_view>
#include <vector>

namespace os2 {

// The lines of a text, split at line feeds. A line feed at the very end ends the last
// line and starts no empty one; an empty text is no lines.
std::vector<std::string> SplitLines(std::string_view text);

// The lines of a text wrapped to at most width columns (a width below 1 counts as 1):
// each line of SplitLines is broken at the last blank that lets the line fit, the blanks
// at a break are dropped, a word longer than the width is cut at the width, and no line
// ends in a blank. Blanks inside a line stay as they were.
std::vector<std::string> WrapText(std::string_view text, int width);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_TEXT_LAYOUT_H

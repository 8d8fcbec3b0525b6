// The message box's layout in cells, a pure function of its text, its title, its mark
// and the desktop's size.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_MSGBOX_H
#define QUANDREL_OS2_PMWIN_PRIVATE_MSGBOX_H

#include <string>
#include <string_view>
#include <vector>

namespace os2 {

// A message box's mark (critical or information): a picture of kMarkCols x kMarkRows cells.
inline constexpr int kMarkCols = 4;
inline constexpr int kMarkRows = 2;

// Where the parts of a message box go, in cells from the box's top-left corner (the
// box's border included). The text lines are those shown, already wrapped.
struct MessageBoxLayout {
  int cols = 0, rows = 0;
  int text_col = 0, text_row = 0, text_cols = 0, text_rows = 0;
  int mark_col = 0, mark_row = 0;  // meaningful with a mark only
  int button_col = 0, button_row = 0, button_cols = 0;
  std::vector<std::string> lines;
};

// Lays out a message box for a desktop of desktop_cols x desktop_rows cells: the text
// wrapped at word boundaries so the box fits the desktop's width (a line feed always
// breaks), a blank row above and below it, the mark (when given) at its left, one
// button row and the border. Lines that would make the box taller than the desktop are
// left out; the box is at least wide enough for its button and its title.
MessageBoxLayout LayoutMessageBox(std::string_view text, std::string_view title, bool mark,
                                  int desktop_cols, int desktop_rows);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_MSGBOX_H

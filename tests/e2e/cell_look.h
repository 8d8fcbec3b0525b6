// How a terminal draws a cell, as tmux keeps it: its colours and its video attributes, for
// the tests that read the page's attributes off the screen (marks, differences).
#ifndef QUANDREL_TESTS_E2E_CELL_LOOK_H
#define QUANDREL_TESTS_E2E_CELL_LOOK_H

#include "tmux_session.h"

namespace e2e {

// Terminal colour numbers (-1 for the default) and the attributes a cell is drawn with.
struct Look {
  int fg, bg;
  bool bold, reverse;
};

// True when the cell is drawn as look says.
inline bool DrawnAs(const StyledCell& cell, const Look& look) {
  return cell.fg == look.fg && cell.bg == look.bg && cell.bold == look.bold &&
         cell.reverse == look.reverse;
}

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_CELL_LOOK_H

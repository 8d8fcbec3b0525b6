// The program's module state put back to its initial records, so that each test of the
// program starts, and leaves the process, as a fresh run of the program would.
#ifndef QUANDREL_TESTS_PROGRAM_FRESH_PROGRAM_STATE_H
#define QUANDREL_TESTS_PROGRAM_FRESH_PROGRAM_STATE_H

#include "core/reference_view.h"
#include "core/view_state.h"
#include "display/dump_page.h"
#include "display/text_cell_window.h"
#include "ui/main_window.h"
#include "ui/status_box.h"

namespace testing_program {

// Resets every module of the program when made and again when destroyed; a fixture holds
// one as its first member, so the reset comes before its SetUp and after its TearDown.
class FreshProgramState {
 public:
  FreshProgramState() { Reset(); }
  ~FreshProgramState() { Reset(); }
  FreshProgramState(const FreshProgramState&) = delete;
  FreshProgramState& operator=(const FreshProgramState&) = delete;

 private:
  // Gives each module its initial record.
  static void Reset() {
    viewState = INITIAL_VIEW_STATE;
    pageCache = INITIAL_PAGE_CACHE;
    pageLayout = INITIAL_PAGE_LAYOUT;
    textCellWindow = INITIAL_TEXT_CELL_WINDOW;
    mainWindow = INITIAL_MAIN_WINDOW;
    hwndStatusBox = INITIAL_STATUS_BOX;
    referenceView = INITIAL_REFERENCE_VIEW;
  }
};

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_FRESH_PROGRAM_STATE_H

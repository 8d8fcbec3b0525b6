// The keys that compare the physical space shown with the reference: F6 and F7, the next
// and the previous byte that differs, and F4, the summary of all that differs.
#ifndef QUANDREL_UI_DIFFERENCE_COMMANDS_H
#define QUANDREL_UI_DIFFERENCE_COMMANDS_H

#include <os2.h>

#include <string>

#include "device/difference_scan.h"
#include "device/range_search.h"

// Why a comparison is refused, as the status text it flashes: STATUS_NO_REFERENCE while no
// reference is set, otherwise STATUS_PHYSICAL_ONLY in the linear view; nullptr when it is
// made.
PCSZ DifferenceRefusal(bool referenceSet, bool linearView);

// F6 (Forward) and F7 (Backward): the lowest byte above the view address, or the highest
// below it, whose byte differs from the reference's at the same address, anywhere in the
// physical space; the view's address becomes that byte's, as after a search. Scans under
// the "Searching..." box with its share and Escape, as a search does; flashes
// STATUS_NO_DIFFERENCE when none is left in that direction, or the refusal. Whatever the
// outcome of a scan, the view ends Live, as after a repeated search.
void GoToDifference(HWND window, SearchDirection direction);

// F4: compares the whole physical space as GoToDifference does and shows the summary in an
// information box (DifferenceSummaryText); flashes STATUS_NO_DIFFERENCE when nothing
// differs, the refusal, or nothing after Escape. The view stays where it is, in its run
// state.
void ShowDifferenceSummary(HWND window);

// The summary's text, addresses in digits hex digits:
//   "Differing bytes: 5\nDiffering 4 KB pages: 4\nFirst: 00000010\nLast: 100000003"
std::string DifferenceSummaryText(const DifferenceSummary& summary, int digits);

#endif  // QUANDREL_UI_DIFFERENCE_COMMANDS_H

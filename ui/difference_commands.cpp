// The comparison with the reference as the user sees it.
#include "ui/difference_commands.h"

#include <optional>

#include "core/run_rules.h"
#include "core/view_state.h"
#include "display/dump_page.h"
#include "ui/commands.h"
#include "ui/hex_text.h"
#include "ui/range_find.h"
#include "ui/status_box.h"

namespace {

// Flashes why the comparison cannot be made now; true when it was refused.
bool RefuseComparison(HWND window) {
  REFINFO reference = {};
  const bool set = QueryReference(&reference) == NO_ERROR && reference.set;
  const PCSZ refusal = DifferenceRefusal(set, viewState.linear != 0);
  if (refusal) ShowStatus(window, refusal, STATUS_FLASH);
  return refusal != nullptr;
}

// The addresses left in direction from the view: from just past it to the space's last
// address, or from 0 to just below it; none at either end of the space.
std::optional<std::pair<PhysAddr, PhysAddr>> RangeFromView(SearchDirection direction) {
  const PhysAddr view = viewState.viewAddress;
  if (direction == SearchDirection::Forward) {
    const std::optional<PhysAddr> start = AddressWithin(view, 1, viewState.lastAddress);
    if (!start) return std::nullopt;
    return std::make_pair(*start, viewState.lastAddress);
  }
  if (view == 0) return std::nullopt;
  return std::make_pair(PhysAddr{0}, view - 1);
}

}  // namespace

// The reference first: without one the keys have nothing to compare in any view.
PCSZ DifferenceRefusal(bool referenceSet, bool linearView) {
  if (!referenceSet) return STATUS_NO_REFERENCE;
  if (linearView) return STATUS_PHYSICAL_ONLY;
  return nullptr;
}

// The scan from the view in the pause of a search, then the move or the flash.
void GoToDifference(HWND window, SearchDirection direction) {
  if (RefuseComparison(window)) return;
  RunMovingWalk(window, [&] {
    const auto range = RangeFromView(direction);
    if (!range) {
      ShowStatus(window, STATUS_NO_DIFFERENCE, STATUS_FLASH);
      return;
    }
    PhysAddr found = 0;
    const SearchOutcome outcome = RunUnderStatusBox(window, [&](const SearchProgress* progress) {
      return FindDifference(range->first, range->second, direction, progress, &found);
    });
    GoToOutcome(window, outcome, found, STATUS_NO_DIFFERENCE);
  });
}

// The whole space compared in the modal pause, then the box or the flash.
void ShowDifferenceSummary(HWND window) {
  if (RefuseComparison(window)) return;
  DifferenceSummary summary = {};
  SearchOutcome outcome = SearchOutcome::Cancelled;
  RunPausedWalk(window, [&] {
    outcome = RunUnderStatusBox(window, [&](const SearchProgress* progress) {
      return SummariseDifferences(0, viewState.lastAddress, progress, &summary);
    });
  });
  if (outcome == SearchOutcome::NotFound) ShowStatus(window, STATUS_NO_DIFFERENCE, STATUS_FLASH);
  if (outcome != SearchOutcome::Found) return;
  const int digits = AddressDigitsFor(viewState.lastAddress);
  RunInformationBox(window, DifferenceSummaryText(summary, digits).c_str());
}

// Four lines, the counts in decimal and the addresses as the address column writes them.
std::string DifferenceSummaryText(const DifferenceSummary& summary, int digits) {
  CHAR first[17];
  CHAR last[17];
  FormatHexAddress(summary.first, digits, first);
  FormatHexAddress(summary.last, digits, last);
  return "Differing bytes: " + std::to_string(summary.bytes) +
         "\nDiffering 4 KB pages: " + std::to_string(summary.pages) + "\nFirst: " + first +
         "\nLast: " + last;
}

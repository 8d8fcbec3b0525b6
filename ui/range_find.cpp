// The search of a range with its status boxes.
#include "ui/range_find.h"

#include <cstdio>

#include "core/view_state.h"
#include "res/quandrel.h"
#include "ui/status_box.h"

namespace {

// How long a search runs before it shows how far it is and listens to the keyboard.
constexpr ULONG kQuietSearchMs = 300;
// The least time between two looks of a listening search at the input.
constexpr ULONG kPeekIntervalMs = 10;
// No share shown yet.
constexpr USHORT kNoPercent = 0xFFFF;

// The message ranges a listening search looks through, each from its oldest message on.
struct MessageRange {
  USHORT first;
  USHORT last;
};
constexpr MessageRange kSearchInputRanges[] = {
    {WM_CLOSE, WM_QUIT}, {WM_COMMAND, WM_SYSCOMMAND}, {WM_CHAR, WM_CHAR}};

// What a running search keeps between its chunks: when it began, how long after that it
// next looks at the input, and the share its box shows.
struct SearchWatch {
  HAB hab;
  ULONG beganMs;
  ULONG nextPeekAfterMs;
  USHORT shownPercent;
};

// The search goes on unless Escape was pressed or the program is asked to end.
bool InputLetsSearchGoOn(HAB hab) {
  const QueuedInput input = TakeQueuedInput(hab);
  return !input.escape && !input.endProgram;
}

// The search's poll between chunks: quiet for its first kQuietSearchMs; from then on
// shows the share done whenever it changes and looks at the input every kPeekIntervalMs.
// 0 stops the search.
USHORT PollSearch(void* context, USHORT percent) {
  SearchWatch* watch = static_cast<SearchWatch*>(context);
  const ULONG runMs = WinGetCurrentTime(watch->hab) - watch->beganMs;
  if (runMs < kQuietSearchMs) return 1;
  if (percent != watch->shownPercent) {
    CHAR text[SEARCH_PROGRESS_TEXT_SIZE];
    SearchProgressText(percent, text);
    WinSetDlgItemText(hwndStatusBox, IDC_BLINK_TEXT, text);
    WinUpdateWindow(hwndStatusBox);
    watch->shownPercent = percent;
  }
  if (runMs < watch->nextPeekAfterMs) return 1;
  watch->nextPeekAfterMs = runMs + kPeekIntervalMs;
  return InputLetsSearchGoOn(watch->hab) ? 1 : 0;
}

// Searches start..end for pattern in direction under the "Searching..." box; the search's
// outcome, the match in *found.
SearchOutcome SearchUnderStatusBox(HWND owner, PhysAddr start, PhysAddr end,
                                   const SearchPattern& pattern, SearchDirection direction,
                                   PhysAddr* found) {
  return RunUnderStatusBox(owner, [&](const SearchProgress* progress) {
    return SearchRange(start, end, pattern, direction, progress, found);
  });
}

}  // namespace

// The box opened, the view's mapping released, the walk polled by PollSearch, the mapping
// made again and the box closed.
SearchOutcome RunUnderStatusBox(HWND owner,
                                const std::function<SearchOutcome(const SearchProgress*)>& walk) {
  ShowStatus(owner, STATUS_SEARCHING, STATUS_OPEN);
  const HAB hab = WinQueryAnchorBlock(owner);
  SearchWatch watch = {hab, WinGetCurrentTime(hab), kQuietSearchMs, kNoPercent};
  const SearchProgress progress = {PollSearch, &watch};
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  const SearchOutcome outcome = walk(&progress);
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  ShowStatus(owner, "", STATUS_CLOSE);
  return outcome;
}

// A flash for nothing found, a move for a find.
USHORT GoToOutcome(HWND owner, SearchOutcome outcome, PhysAddr found, PCSZ notFoundText) {
  if (outcome == SearchOutcome::NotFound) ShowStatus(owner, notFoundText, STATUS_FLASH);
  if (outcome != SearchOutcome::Found) return 0;
  GoToAddress(found);
  return 1;
}

// The ranges in order; a request to end the program ends the look at once.
QueuedInput TakeQueuedInput(HAB hab) {
  QueuedInput taken = {false, false};
  for (const MessageRange& range : kSearchInputRanges) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, range.first, range.last, PM_NOREMOVE)) {
      const SearchInput input = SearchInputFor(q.msg, q.mp1, q.mp2);
      if (input == SearchInput::kEndProgram) return {taken.escape, true};
      if (input == SearchInput::kLeave) break;
      WinPeekMsg(hab, &q, 0, range.first, range.last, PM_REMOVE);
      if (input == SearchInput::kCancel) taken.escape = true;
    }
  }
  return taken;
}

// Escape pressed, the program's end asked, a key typed or a message of someone else's.
SearchInput SearchInputFor(USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE:
    case WM_QUIT:
      return SearchInput::kEndProgram;
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      const bool escapeDown = (flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP) &&
                              SHORT2FROMMP(mp2) == VK_ESC;
      return escapeDown ? SearchInput::kCancel : SearchInput::kDrop;
    }
    case WM_COMMAND:
    case WM_SYSCOMMAND:
      return SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR ? SearchInput::kDrop : SearchInput::kLeave;
    default:
      return SearchInput::kLeave;
  }
}

// "Searching... 37%".
void SearchProgressText(USHORT percent, PSZ text) {
  std::snprintf(text, SEARCH_PROGRESS_TEXT_SIZE, "%s %u%%", STATUS_SEARCHING,
                static_cast<unsigned>(percent));
}

// The checks of the range come first; only a range that passes them is searched.
USHORT FindToStoredEnd(HWND owner, PhysAddr start, const SearchPattern& pattern,
                       PCSZ notFoundText) {
  if (start > viewState.lastAddress || viewState.searchEnd > viewState.lastAddress) {
    ShowStatus(owner, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return 0;
  }
  if (start >= viewState.searchEnd) {
    ShowStatus(owner, STATUS_START_NOT_LESS, STATUS_FLASH);
    return 0;
  }
  PhysAddr found = 0;
  const SearchOutcome outcome = SearchUnderStatusBox(owner, start, viewState.searchEnd, pattern,
                                                     SearchDirection::Forward, &found);
  return GoToOutcome(owner, outcome, found, notFoundText);
}

// The positions are those from the stored start to just below the view; the range's end
// lets a match that starts there run into the view.
USHORT FindBelowView(HWND owner, const SearchPattern& pattern, PCSZ notFoundText) {
  const PhysAddr start = viewState.searchStart;
  const PhysAddr below = viewState.viewAddress;
  if (start > viewState.lastAddress) {
    ShowStatus(owner, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return 0;
  }
  if (start >= below) {
    ShowStatus(owner, STATUS_START_NOT_LESS, STATUS_FLASH);
    return 0;
  }
  const PhysAddr tail = static_cast<PhysAddr>(pattern.length - 1);
  const PhysAddr last = below - 1;
  const PhysAddr end = viewState.lastAddress - last < tail ? viewState.lastAddress : last + tail;
  PhysAddr found = 0;
  const SearchOutcome outcome =
      SearchUnderStatusBox(owner, start, end, pattern, SearchDirection::Backward, &found);
  return GoToOutcome(owner, outcome, found, notFoundText);
}

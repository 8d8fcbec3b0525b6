// Everything through which the user drives the viewer: the commands of the menu bar and
// the accelerator table, the arrow keys, the vertical scroll bar, the relative steps with
// their range test, the bracket around modal dialogs and the repeat searches. The window
// handle is the client window.
#ifndef QUANDREL_UI_COMMANDS_H
#define QUANDREL_UI_COMMANDS_H

#include <os2.h>

#include <functional>

#include "device/range_search.h"

// Carries out one command (WM_COMMAND, its id); ids outside the command set do nothing.
// It does not look at the menu: a command of a disabled item is carried out all the same.
void DispatchCommand(HWND window, USHORT commandId);

// Steps the view for an arrow key (WM_CHAR); key releases and other keys do nothing.
void HandleCharKey(HWND window, USHORT flags, USHORT virtualKey);

// Steps the view for the scroll bar's arrows and page areas (WM_VSCROLL); the slider
// does nothing.
void HandleVScroll(HWND window, USHORT scrollCommand);

// Moves the view by delta (signed; on a decoded table by the entries EntriesForStep gives
// delta, core/decoded_view.h). A result above LastViewAddress() or below 0 (nothing
// wraps) is refused with a flashed STATUS_OUT_OF_RANGE and changes nothing else; an
// accepted step returns the view to Live.
void StepAddress(HWND window, LONG delta);

// Runs a modal dialog from the program's resources with window as owner, with the
// refresh timer paused around it unless the view is frozen; returns the dialog's result.
USHORT RunModalDialog(HWND window, USHORT templateId, PFNWP dialogProc);

// Shows text in an application-modal message box in the information style (no title, the
// information mark, one OK button; OK and Escape close it) with window as owner, with the
// refresh timer paused around it unless the view is frozen; returns the box's result.
USHORT RunInformationBox(HWND window, PCSZ text);

// Searches again for a pattern of 1 to SEARCH_PATTERN_MAX bytes: Forward from just past
// the view address to the stored end, Backward for the highest match below the view
// address from the stored start on (FindBelowView); flashes notFoundText when nothing is
// found, refusals as their status texts (STATUS_OUT_OF_RANGE too when a forward search's
// view is at the space's last address or beyond, with no address of the space past it);
// whatever the outcome the view ends Live, on the hex page when it left a decoded
// register's table.
void RepeatSearch(HWND window, const SearchPattern& pattern, SearchDirection direction,
                  PCSZ notFoundText);

// Runs walk (a search or a scan) with the refresh timer paused around it unless the view is
// frozen, the page shown as it stands first.
void RunPausedWalk(HWND window, const std::function<void()>& walk);

// Runs walk (a search or a scan that may move the view) as RunPausedWalk does; whatever walk
// did, the view ends Live, on the hex page when it left a decoded register's table.
void RunMovingWalk(HWND window, const std::function<void()>& walk);

#endif  // QUANDREL_UI_COMMANDS_H

// F5's snapshot with its status box.
#include "ui/snapshot_command.h"

#include <cstdio>

#include "core/reference_view.h"
#include "core/run_state.h"
#include "core/title.h"
#include "device/memory_device.h"
#include "display/text_cell_window.h"
#include "res/quandrel.h"
#include "ui/range_find.h"
#include "ui/status_box.h"

namespace {

// No share shown yet.
constexpr USHORT kNoPercent = 0xFFFF;

// Begins the snapshot and asks it on under the status box until it is no longer running,
// showing its share whenever it changes and looking at the input after each step.
SnapshotEnd SaveUnderStatusBox(HWND owner) {
  USHORT rc = BeginSnapshot();
  if (rc != NO_ERROR) return SnapshotEndFor(rc, SNAPSHOT_FAILED, false);
  ShowStatus(owner, STATUS_SAVING, STATUS_OPEN);
  const HAB hab = WinQueryAnchorBlock(owner);
  USHORT shownPercent = kNoPercent;
  SNAPINFO progress = {};
  bool endAsked = false;
  for (;;) {
    rc = QuerySnapshot(&progress);
    if (rc != NO_ERROR || progress.state != SNAPSHOT_RUNNING) break;
    if (progress.percent != shownPercent) {
      CHAR text[SNAPSHOT_PROGRESS_TEXT_SIZE];
      SnapshotProgressText(progress.percent, text);
      WinSetDlgItemText(hwndStatusBox, IDC_BLINK_TEXT, text);
      WinUpdateWindow(hwndStatusBox);
      shownPercent = progress.percent;
    }
    endAsked = TakeQueuedInput(hab).endProgram;
    if (endAsked) break;
  }
  ShowStatus(owner, "", STATUS_CLOSE);
  return SnapshotEndFor(rc, progress.state, endAsked);
}

}  // namespace

// Only a snapshot the device says is done is the reference; the program's end outranks it.
SnapshotEnd SnapshotEndFor(USHORT rc, USHORT state, bool endAsked) {
  if (endAsked) return SnapshotEnd::kEndProgram;
  return rc == NO_ERROR && state == SNAPSHOT_DONE ? SnapshotEnd::kDone : SnapshotEnd::kFailed;
}

// "Saving... 42%".
void SnapshotProgressText(USHORT percent, PSZ text) {
  std::snprintf(text, SNAPSHOT_PROGRESS_TEXT_SIZE, "%s %u%%", STATUS_SAVING,
                static_cast<unsigned>(percent));
}

// The title names the new reference at once; the page draws its differences from the next
// tick on, so that a frozen page stays as it was frozen and the marks count only ticks.
void TakeSnapshot(HWND window) {
  ApplyRunEvent(window, RunEvent::PauseBegin);
  ShowPage();
  const SnapshotEnd end = SaveUnderStatusBox(window);
  if (end == SnapshotEnd::kFailed) ShowStatus(window, STATUS_SNAPSHOT_FAILED, STATUS_FLASH);
  if (end == SnapshotEnd::kDone) {
    ReadReferenceInfo();
    ApplyTitle(window);
  }
  ApplyRunEvent(window, RunEvent::PauseEnd);
  ShowPage();
}

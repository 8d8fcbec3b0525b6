// F5: a snapshot of the source taken now and made the reference. The device writes it into
// a new file of its snapshots' directory a step at a time; the program asks it on between
// looks at the input and shows how far it is in the status box.
#ifndef QUANDREL_UI_SNAPSHOT_COMMAND_H
#define QUANDREL_UI_SNAPSHOT_COMMAND_H

#include <os2.h>

// How a snapshot ended, as the program saw it.
enum class SnapshotEnd {
  kDone,        // it is the reference now
  kFailed,      // refused or failed: the reference as it was
  kEndProgram,  // the program is asked to end: it ends first (the device drops the file)
};

// The end of a snapshot from the device's last answer (rc, and SNAPINFO's state) and
// whether the program was asked to end while it ran.
SnapshotEnd SnapshotEndFor(USHORT rc, USHORT state, bool endAsked);

// The room SnapshotProgressText needs, its terminating zero included.
constexpr ULONG SNAPSHOT_PROGRESS_TEXT_SIZE = 24;

// Writes the running snapshot's text with its share done (0 to 100) into text, which holds
// SNAPSHOT_PROGRESS_TEXT_SIZE characters: "Saving... 42%".
void SnapshotProgressText(USHORT percent, PSZ text);

// F5 over the client window: with the refresh timer paused (unless the view is frozen),
// begins a snapshot and shows STATUS_SAVING, then its share done whenever it changes,
// while it asks the device on a step at a time, looking at the input after each step: the
// keys typed meanwhile are dropped (Escape too: a snapshot is not stopped half way), and a
// request to end the program ends the snapshot and stays queued for the main loop. Once
// done, the reference is read again and the title names it at once; the page draws its
// differences from the next refresh tick on (a frozen page stays as it was). A refused or
// failed snapshot flashes STATUS_SNAPSHOT_FAILED (the device writes the reason for
// standard error) and keeps the reference as it was. The run state ends as it began.
void TakeSnapshot(HWND window);

#endif  // QUANDREL_UI_SNAPSHOT_COMMAND_H

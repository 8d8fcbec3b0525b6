// The modal dialogs of the viewer, each opened by a command with the client window as
// owner, from its template in the program's resources. Each answers the messages it
// handles with 0 and hands every other message to WinDefDlgProc.
#ifndef QUANDREL_UI_DIALOGS_H
#define QUANDREL_UI_DIALOGS_H

#include <os2.h>

// The About box: name, version, icon and description. Ok and Escape close it.
MRESULT EXPENTRY ABOUTDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The address entry: shows the view address, moves the view to the typed one if it is
// within LastViewAddress(), flashes STATUS_OUT_OF_RANGE otherwise. Ends with 1
// after Ok (moved, refused, empty or unreadable) and 0 after Cancel.
MRESULT EXPENTRY ADDRENTRYDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The find dialogs for a text of up to 16 characters and for up to 8 bytes in hex over a
// typed range. Ok stores the entries, checks the range and searches; the dialog ends
// with 1 only when it found a match and moved the view there.
MRESULT EXPENTRY FINDTEXTDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY FINDHEXDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The commands of a one-field entry dialog (the address entry, the CPU entry): Ok (DID_OK)
// runs accept on the dialog and ends it with 1, Cancel (DID_CANCEL) ends it with 0; any
// other command leaves it open.
void EndEntryDialog(HWND dialog, USHORT command, void (*accept)(HWND dialog));

#endif  // QUANDREL_UI_DIALOGS_H

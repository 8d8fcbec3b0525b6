// The status box, a one-line modeless box that announces a running search or flashes a
// refusal for one second, and the message box of the one fatal condition.
#ifndef QUANDREL_UI_STATUS_BOX_H
#define QUANDREL_UI_STATUS_BOX_H

#include <os2.h>

constexpr USHORT STATUS_CLOSE = 0;
constexpr USHORT STATUS_OPEN = 1;
constexpr USHORT STATUS_FLASH = 2;

// How long a flashed box stays on the screen.
constexpr ULONG STATUS_FLASH_MS = 1000;

// Every text the status box shows: a refused address or range, the running search, the
// searches without a match, a hex pattern that cannot be read, a refused CPU, a source
// without processor state, an address no linear address maps, a missing table, a snapshot
// being saved and one that failed, and the comparison with the reference: none left, none
// set, and the linear view, where it is not made.
constexpr CHAR STATUS_OUT_OF_RANGE[] = "Address is out of range.";
constexpr CHAR STATUS_START_NOT_LESS[] = "Start must be less than End.";
constexpr CHAR STATUS_SEARCHING[] = "Searching...";
constexpr CHAR STATUS_TEXT_NOT_FOUND[] = "Text not found.";
constexpr CHAR STATUS_DATA_NOT_FOUND[] = "Data not found.";
constexpr CHAR STATUS_HEX_MALFORMED[] = "Hex pattern is malformed.";
constexpr CHAR STATUS_CPU_OUT_OF_RANGE[] = "CPU is out of range.";
constexpr CHAR STATUS_NO_PROCESSOR_STATE[] = "No processor state.";
constexpr CHAR STATUS_NOT_MAPPED[] = "Address is not mapped.";
constexpr CHAR STATUS_NO_SUCH_TABLE[] = "No such table.";
constexpr CHAR STATUS_SAVING[] = "Saving...";
constexpr CHAR STATUS_SNAPSHOT_FAILED[] = "Snapshot failed.";
constexpr CHAR STATUS_NO_DIFFERENCE[] = "No difference found.";
constexpr CHAR STATUS_NO_REFERENCE[] = "No reference.";
constexpr CHAR STATUS_PHYSICAL_ONLY[] = "Physical view only.";

// No status box: the value before the first.
constexpr HWND INITIAL_STATUS_BOX = 0;

// The status box created last; INITIAL_STATUS_BOX until the first. Not cleared when it is
// destroyed.
extern HWND hwndStatusBox;

// STATUS_OPEN shows text in a new status box in front of owner and returns at once;
// STATUS_FLASH shows it for STATUS_FLASH_MS, the thread sleeping meanwhile, and returns
// with the box gone; STATUS_CLOSE destroys the open box (text unused). Other modes do
// nothing. Callers close every open box before showing another.
void ShowStatus(HWND owner, PCSZ text, USHORT mode);

// Shows text in an application-modal message box with no title, one OK button and the
// critical icon; returns when the user has pressed OK, with the box's result.
USHORT ShowErrorBox(HWND owner, PCSZ text);

// The status box's dialog procedure: sets the creation parameter as its text and never
// takes the keyboard focus.
MRESULT EXPENTRY BLINKBOXDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

#endif  // QUANDREL_UI_STATUS_BOX_H

// The commands about spaces and processors: Ctrl+L switches between the physical view and
// the chosen CPU's linear view, Ctrl+U chooses the CPU, Ctrl+W shows the page walk of the
// view's first byte. The window handle is the client window.
#ifndef QUANDREL_UI_SPACE_COMMANDS_H
#define QUANDREL_UI_SPACE_COMMANDS_H

#include <os2.h>

// What the CPU field asks for.
struct CpuChoice {
  enum Kind { Keep, Choose, Refuse } kind;
  USHORT cpu;  // with Choose
  bool operator==(const CpuChoice&) const = default;
};

// Reads the CPU field's text for a source of count CPUs: Keep for a field of blanks only;
// Choose for a decimal number below count, blanks around it allowed; Refuse for anything
// else (a sign, a hex digit, a number of count or more).
CpuChoice ReadCpuChoice(PCSZ text, ULONG count);

// Ctrl+L. From the physical view: shows the chosen CPU's linear space (its paging state
// read now), at the lowest linear address that maps the view's address when one does,
// otherwise at the view's address within the new limits. From the linear view: shows the
// physical space at the address the view's first byte maps to when it is present,
// otherwise at the view's address within the physical limits. The address column, the
// window's width, the search range's end and the title follow the space; a decoded page
// returns to the hex page (so does Ctrl+U's choice of a CPU). Flashes
// STATUS_NO_PROCESSOR_STATE when the source has none; the run state stays as it was.
void ToggleLinearView(HWND window);

// Ctrl+D: switches the page between hex and decoded (core/decoded_view.h). Inside one of
// the chosen CPU's tables (TableHolding, asked of the device with DEVFN_QUERY_TABLES) the
// hex page turns to that table decoded and back; elsewhere it cycles hex -> read as GDT
// entries -> read as IDT gates -> hex. A decoded page reads the chosen CPU's linear space:
// from the physical view it first shows the linear view as Ctrl+L does; a source without
// processor state is read in its physical space in legacy mode. The title follows; the
// run state stays as it was.
void ToggleDecodedView(HWND window);

// Ctrl+U: the CPU dialog (CPUENTRYDLG) over a source with processor state; flashes
// STATUS_NO_PROCESSOR_STATE, with no dialog, over one without.
void ChooseCpu(HWND window);

// Ctrl+W: the walk of the view's first byte (in the physical view, of the lowest linear
// address that maps it) in an information box, OK or Escape closing it; flashes
// STATUS_NOT_MAPPED when no linear address maps the view's address and
// STATUS_NO_PROCESSOR_STATE over a source without processor state.
void ShowWalk(HWND window);

// The CPU dialog: the prompt names the range, the field holds the chosen CPU; Ok chooses
// what the field asks for (ReadCpuChoice), flashing STATUS_CPU_OUT_OF_RANGE for a refusal,
// and in the linear view shows the new CPU's linear space (its paging state read again) at
// the view's address within its limits; in the physical view the choice serves the GDT and
// IDT and the next Ctrl+L. Ends with 1 after Ok, 0 after Cancel.
MRESULT EXPENTRY CPUENTRYDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

#endif  // QUANDREL_UI_SPACE_COMMANDS_H

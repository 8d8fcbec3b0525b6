// The frame's title: where the view is, in one grammar. "Quandrel", then for each slot
// that applies " - " and the slot, in this order: the source (omitted for the simulated
// PC), the view ("CPU 1", "CPU 0 linear CR3 0000000002C0A000", "CPU 0 linear paging
// off"; nothing for CPU 0's physical view), the reference ("against 15:42:07", the
// reference's name after "against ": a snapshot's time, or a source's name) and the state
// ("QEMU gone" while the peer has gone, else "frozen" while the view is frozen). A decoded
// page adds what it shows to the view slot: "GDT decoded", "CPU 0 linear paging off, GDT
// decoded".
#ifndef QUANDREL_CORE_TITLE_H
#define QUANDREL_CORE_TITLE_H

#include <os2.h>

#include <string>

// What the title says, and the cells the title bar has for it.
struct TitleInputs {
  PCSZ source;      // the device's name of its source, "" for the simulated PC
  USHORT cpu;       // the chosen CPU
  USHORT linear;    // nonzero in the linear view
  USHORT mode;      // the linear view's paging mode (PAGING_*)
  ULONGLONG cr3;    // the linear view's CR3
  PCSZ decoded;     // what a decoded page shows ("GDT decoded"), "" for the hex page
  PCSZ reference;   // the reference's name, "" while none is set
  USHORT frozen;    // the view is frozen
  USHORT gone;      // the source's live peer has gone
  int widthCells;   // the title bar's width
};

// The title for the inputs. A title longer than widthCells drops whole slots from the left
// (source first, then the view, then the reference); the state is never dropped nor cut.
// On the simulated PC the physical view of CPU 0 is "Quandrel" in every run state.
std::string TitleText(const TitleInputs& inputs);

// Gives the frame of the client window the title of the view as it is now (asking the
// device for its source's name and state, and naming the reference that core/reference_view
// last heard of); writes the title only when it changed.
void ApplyTitle(HWND window);

#endif  // QUANDREL_CORE_TITLE_H

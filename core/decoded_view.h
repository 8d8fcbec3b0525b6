// The decoded view: Ctrl+D's choice between the hex page and a table read as entries, the
// steps of a decoded page by entries, its refresh, and its end. The view's reading is
// viewState.decoded; a decoded page reads through the chosen CPU's linear space where the
// source has processor state (the caller shows it first), else the physical space in
// legacy mode.
#ifndef QUANDREL_CORE_DECODED_VIEW_H
#define QUANDREL_CORE_DECODED_VIEW_H

#include <os2.h>

#include "device/memory_device.h"
#include "display/decoded_page.h"

// The first of the chosen CPU's tables, in the order GDT, IDT, LDT, TSS, that is present
// and holds linear (base to base + limit, inclusive); NONE when none does.
DecodedReading TableHolding(const TABLESINFO& tables, ULONGLONG linear);

// The linear address, within the first of the chosen CPU's tables in TableHolding's order
// that holds physical, whose byte is physical: each table looked up from the physical
// address of its base on, where its bytes lie in order; false when none holds it.
bool TableAddressOf(const TABLESINFO& tables, PhysAddr physical, ULONGLONG* linear);

// What Ctrl+D turns a reading into.
struct DecodedChoice {
  DecodedReading reading;
  USHORT fromRegister;
  bool operator==(const DecodedChoice&) const = default;
};

// Ctrl+D's decision for the reading shown now (now, fromRegister) and the table that holds
// the view's address (inside, NONE for none): the hex page turns to that table decoded, or
// where no table is to the GDT reading; a register's table turns back to hex; the GDT
// reading to the IDT reading, and that back to hex.
DecodedChoice NextDecodedChoice(DecodedReading now, USHORT fromRegister, DecodedReading inside);

// The view for a choice: a register's table with its base, limit and the CPU's mode from
// tables; a reading without a register numbered from address.
DecodedView DecodedViewFor(const DecodedChoice& choice, const TABLESINFO& tables,
                           PhysAddr address);

// True when a view at address keeps the reading: always for the hex page and for a reading
// without a register; for a register's table when address lies within it.
bool KeepsReadingAt(const DecodedView& view, PhysAddr address);

// The signed step in bytes for a step of the hex page by delta: delta itself on the hex
// page and on a decoded TSS; on a decoded table the bytes of EntriesForStep(delta) entries
// from the view's address (the slots before it read through a mapping made for the step).
LONG ViewStepBytes(LONG delta);

// Brings the page up to date for the view's reading: the hex page's bytes
// (RefreshPageBytes, compared with the reference's behind them while one is set:
// core/reference_view.h) or the decoded rows (RefreshDecodedPage), forced when force is
// nonzero.
void RefreshViewPage(USHORT force);

// Shows the page read as view, drawn whole from the view's bytes; nothing is shown yet.
void BeginDecodedView(const DecodedView& view);

// Returns a decoded page to the hex page, laid out and drawn whole, and gives the frame of
// window its title; nothing when the page is hex.
void EndDecodedView(HWND window);

// Ends the decoded view (EndDecodedView) when the view's address has left its register's
// table (KeepsReadingAt), as a dialog or a search may have moved it.
void EndDecodedViewOutsideTable(HWND window);

#endif  // QUANDREL_CORE_DECODED_VIEW_H

// Ctrl+D's decisions, the steps by entries and the changes between hex and decoded.
#include "core/decoded_view.h"

#include <algorithm>

#include "core/reference_view.h"
#include "core/title.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"

namespace {

// The most bytes a step back by entries looks at before the view's address: 256 entries of
// 16 bytes.
constexpr PhysAddr kBackReachBytes = 256 * 16;

// The table of a reading in the device's answer.
const TABLEINFO& TableOf(const TABLESINFO& tables, DecodedReading reading) {
  switch (reading) {
    case DecodedReading::IDT:
      return tables.idt;
    case DecodedReading::LDT:
      return tables.ldt;
    case DecodedReading::TSS:
      return tables.tss;
    default:
      return tables.gdt;
  }
}

// The bytes of entries entries back from the view's address, read through a mapping of the
// bytes before it.
ULONG BytesBack(LONG entries, DescriptorTable table, BOOL longMode) {
  PhysAddr start = viewState.viewAddress - std::min(viewState.viewAddress, kBackReachBytes);
  const int beforeBytes = static_cast<int>(viewState.viewAddress - start);
  FARPTR pointer = 0;
  BYTE before[kBackReachBytes] = {};
  const volatile BYTE* live = nullptr;
  const bool mapped = MemoryDeviceRequest(DEVFN_MAP, &pointer, &start) == NO_ERROR;
  if (mapped) live = ResolveFarPtr(pointer, static_cast<ULONG>(beforeBytes));
  if (live) std::copy(live, live + beforeBytes, before);
  if (mapped) MemoryDeviceRequest(DEVFN_UNMAP, &pointer, &start);
  return EntryStepBytes(before, live ? beforeBytes : 0, nullptr, 0, entries, table, longMode);
}

// The bytes of entries entries from the view's address on, read through the view's mapping.
ULONG BytesForward(LONG entries, DescriptorTable table, BOOL longMode) {
  const int afterBytes = static_cast<int>(entries) * 16 + 16;
  const volatile BYTE* live = ResolveFarPtr(viewState.viewPtr, static_cast<ULONG>(afterBytes));
  BYTE after[kBackReachBytes + 16] = {};
  if (live) std::copy(live, live + afterBytes, after);
  return EntryStepBytes(nullptr, 0, after, live ? afterBytes : 0, entries, table, longMode);
}

}  // namespace

// The tables in the order a view inside two of them would choose.
DecodedReading TableHolding(const TABLESINFO& tables, ULONGLONG linear) {
  for (DecodedReading reading : {DecodedReading::GDT, DecodedReading::IDT, DecodedReading::LDT,
                                 DecodedReading::TSS}) {
    const TABLEINFO& table = TableOf(tables, reading);
    if (table.present && linear >= table.base && linear - table.base <= table.limit) {
      return reading;
    }
  }
  return DecodedReading::NONE;
}

// A table holds physical when its base's physical address and physical are as far apart
// as the linear address that maps physical is from the base.
bool TableAddressOf(const TABLESINFO& tables, PhysAddr physical, ULONGLONG* linear) {
  for (DecodedReading reading : {DecodedReading::GDT, DecodedReading::IDT, DecodedReading::LDT,
                                 DecodedReading::TSS}) {
    const TABLEINFO& table = TableOf(tables, reading);
    PhysAddr start = 0, at = 0;
    if (!table.present || PhysicalAddressOf(table.base, &start) != NO_ERROR) continue;
    if (physical < start || physical - start > table.limit) continue;
    const ULONGLONG candidate = table.base + (physical - start);
    if (PhysicalAddressOf(candidate, &at) == NO_ERROR && at == physical) {
      *linear = candidate;
      return true;
    }
  }
  return false;
}

// The decision table of Ctrl+D.
DecodedChoice NextDecodedChoice(DecodedReading now, USHORT fromRegister, DecodedReading inside) {
  if (now == DecodedReading::NONE) {
    return inside != DecodedReading::NONE ? DecodedChoice{inside, 1}
                                          : DecodedChoice{DecodedReading::GDT, 0};
  }
  if (!fromRegister && now == DecodedReading::GDT) return {DecodedReading::IDT, 0};
  return {DecodedReading::NONE, 0};
}

// A register's extent comes from the device; a reading without one numbers from address.
DecodedView DecodedViewFor(const DecodedChoice& choice, const TABLESINFO& tables,
                           PhysAddr address) {
  if (choice.reading == DecodedReading::NONE) return HEX_VIEW;
  if (!choice.fromRegister) return {choice.reading, 0, address, 0, tables.longMode};
  const TABLEINFO& table = TableOf(tables, choice.reading);
  return {choice.reading, 1, table.base, table.limit, tables.longMode};
}

// A table ends at base + limit.
bool KeepsReadingAt(const DecodedView& view, PhysAddr address) {
  if (!view.fromRegister) return true;
  return address >= view.base && address - view.base <= view.limit;
}

// Entries only on a decoded table.
LONG ViewStepBytes(LONG delta) {
  const DecodedView& view = viewState.decoded;
  const LONG entries = EntriesForStep(delta);
  if (view.reading == DecodedReading::NONE || view.reading == DecodedReading::TSS || !entries) {
    return delta;
  }
  const DescriptorTable table = TableOfReading(view.reading);
  if (entries > 0) return static_cast<LONG>(BytesForward(entries, table, view.longMode));
  return -static_cast<LONG>(BytesBack(entries, table, view.longMode));
}

// One refresh for either page; the hex page compares with the reference when one is set.
void RefreshViewPage(USHORT force) {
  if (viewState.decoded.reading == DecodedReading::NONE) {
    ReferenceBytes reference;
    const bool compared = ReadReferenceBytes(&reference);
    RefreshPageBytes(textCellWindow.pageBuf, viewState.viewPtr, force,
                     compared ? &reference : nullptr);
  } else {
    RefreshDecodedPage(textCellWindow.pageBuf, viewState.viewPtr, viewState.viewAddress,
                       viewState.decoded, force);
  }
}

// The hex page's cells and marks give way to the rows.
void BeginDecodedView(const DecodedView& view) {
  viewState.decoded = view;
  LayOutPageAfresh(textCellWindow.pageBuf);
  RefreshViewPage(1);
}

// The hex page comes back as a move draws it, with every byte drawn.
void EndDecodedView(HWND window) {
  if (viewState.decoded.reading == DecodedReading::NONE) return;
  viewState.decoded = HEX_VIEW;
  LayOutPageAfresh(textCellWindow.pageBuf);
  RenderAddressColumn(textCellWindow.pageBuf, viewState.viewAddress);
  RefreshViewPage(1);
  ApplyTitle(window);
}

// Only a register's table has an end to leave.
void EndDecodedViewOutsideTable(HWND window) {
  if (!KeepsReadingAt(viewState.decoded, viewState.viewAddress)) EndDecodedView(window);
}

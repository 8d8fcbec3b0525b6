// The reference's windows behind the view and the bytes read through them.
#include "core/reference_view.h"

#include <algorithm>
#include <iterator>

#include "core/view_state.h"

constexpr ReferenceView INITIAL_REFERENCE_VIEW = {};
ReferenceView referenceView = INITIAL_REFERENCE_VIEW;

namespace {

// The bytes of a page of the linear view: a run of them lies at one physical place.
constexpr PhysAddr kPageBytes = 0x1000;

// Releases one window when it is mapped.
void Release(ReferenceWindow* window) {
  if (window->mapped) ReferenceRequest(DEVFN_UNMAP_REFERENCE64, &window->pointer, &window->address);
  *window = {};
}

// The window mapped at address, mapped again there when it was elsewhere; null when the
// device refuses.
const ReferenceWindow* WindowAt(ReferenceWindow* window, PhysAddr address) {
  if (window->mapped && window->address == address) return window;
  Release(window);
  window->address = address;
  const USHORT rc = ReferenceRequest(DEVFN_MAP_REFERENCE64, &window->pointer, &window->address);
  window->mapped = rc == NO_ERROR;
  return window->mapped ? window : nullptr;
}

// The physical address behind the view's byte at offset, or false when there is none (a
// page of the linear view that is not present).
bool PhysicalBehind(PhysAddr offset, PhysAddr* physical) {
  const PhysAddr address = viewState.viewAddress + offset;
  if (!viewState.linear) {
    *physical = address;
    return true;
  }
  return PhysicalAddressOf(address, physical) == NO_ERROR;
}

// Copies count bytes of the reference at physical into positions first on of reference,
// marking them compared; leaves them uncompared when the window cannot be read.
void ReadRun(ReferenceWindow* window, PhysAddr physical, int first, int count,
             ReferenceBytes* reference) {
  const ReferenceWindow* mapped = WindowAt(window, physical);
  const volatile BYTE* bytes =
      mapped ? ResolveFarPtr(mapped->pointer, static_cast<ULONG>(count)) : nullptr;
  if (!bytes) return;
  std::copy(bytes, bytes + count, reference->bytes + first);
  std::fill(reference->compared + first, reference->compared + first + count, BYTE{1});
}

}  // namespace

// The record of no reference when the device refuses.
void ReadReferenceInfo() { QueryReference(&referenceView.info); }

// One run per 4 KB page of the view in the linear view, one run in the physical view.
bool ReadReferenceBytes(ReferenceBytes* reference) {
  if (!referenceView.info.set || viewState.decoded.reading != DecodedReading::NONE) return false;
  std::fill(std::begin(reference->compared), std::end(reference->compared), BYTE{0});
  int first = 0;
  int used = 0;
  while (first < PAGE_BYTES) {
    const PhysAddr address = viewState.viewAddress + static_cast<PhysAddr>(first);
    const int left = PAGE_BYTES - first;
    const int count =
        viewState.linear
            ? std::min<int>(left, static_cast<int>(kPageBytes - (address & (kPageBytes - 1))))
            : left;
    PhysAddr physical = 0;
    if (PhysicalBehind(static_cast<PhysAddr>(first), &physical)) {
      ReadRun(&referenceView.windows[used++], physical, first, count, reference);
    }
    first += count;
  }
  for (int i = used; i < REFERENCE_WINDOWS; ++i) Release(&referenceView.windows[i]);
  return true;
}

// Each window goes on its own.
void ReleaseReferenceWindows() {
  for (ReferenceWindow& window : referenceView.windows) Release(&window);
}

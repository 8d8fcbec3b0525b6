// The reference as the view compares with it: what the device says of it, and the
// reference's windows behind the view, from which the page learns the reference's byte
// behind each of its positions (display/dump_page.h, ReferenceBytes).
//
// The windows follow the view: in the physical view one window of the reference at the
// view's address; in the linear view one for each 4 KB page of the view that is present,
// at the physical address behind it (PhysicalAddressOf, asked at each read). A window is
// mapped again only when the address it is wanted at changes (the view moved, or a page
// of the linear view now maps elsewhere), and released when it is no longer wanted.
#ifndef QUANDREL_CORE_REFERENCE_VIEW_H
#define QUANDREL_CORE_REFERENCE_VIEW_H

#include <os2.h>

#include "device/memory_device.h"
#include "display/dump_page.h"

// One window of the reference: where it is mapped, while it is.
struct ReferenceWindow {
  PhysAddr address;
  FARPTR pointer;
  USHORT mapped;
};

// The most windows the view needs: its 256 bytes meet at most two 4 KB pages.
constexpr int REFERENCE_WINDOWS = 2;

struct ReferenceView {
  // What the device said of its reference when last asked.
  REFINFO info;
  // The windows behind the view, the used ones first.
  ReferenceWindow windows[REFERENCE_WINDOWS];
};

// Before start-up: no reference known, no window mapped.
extern const ReferenceView INITIAL_REFERENCE_VIEW;

// The reference as the view compares with it, INITIAL_REFERENCE_VIEW at start.
extern ReferenceView referenceView;

// Asks the device what its reference is now (at start-up, and after a snapshot).
void ReadReferenceInfo();

// Fills *reference with the reference's bytes behind the view's 256 positions, each
// compared where a physical byte lies behind it; false, with *reference untouched, while
// no reference is set or the page is decoded (no comparison then).
bool ReadReferenceBytes(ReferenceBytes* reference);

// Releases every window of the reference behind the view (before the space changes, and
// at the end of the run); the next read maps them again.
void ReleaseReferenceWindows();

#endif  // QUANDREL_CORE_REFERENCE_VIEW_H

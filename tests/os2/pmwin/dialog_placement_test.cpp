// Where dialogs open: template units relative to the owner, the origin on a cell
// boundary, the border's margin, and moving inward to fit the desktop.
#include <gtest/gtest.h>

#include "dialog.h"

namespace {

bool operator==(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

TEST(PlaceDialogTest, Table) {
  // The frames of the program's templates and two of our own.
  const os2::DlgItemTemplate kAddress = {1, 104, 84, 13, 203, 52, 0, 0, "", 0};
  const os2::DlgItemTemplate kAbout = {1, 102, 22, -45, 365, 198, 0, 0, "", 0};
  const os2::DlgItemTemplate kStatus = {1, 103, 103, 81, 199, 26, 0, 0, "", 0};
  const os2::DlgItemTemplate kLeftOfOwner = {1, 1, -10, 0, 40, 16, 0, 0, "", 0};
  const screens::DesktopSize k100x32 = {100, 32, 800, 256};
  const screens::DesktopSize k40x10 = {40, 10, 320, 80};
  const screens::DesktopSize k641x483 = {80, 60, 641, 483};  // 3 pixels below the grid
  const POINTL kClient = {108, 64};  // the client of a centred main window on 100 x 32
  struct Row {
    const char* name;
    const os2::DlgItemTemplate* frame;
    POINTL owner;
    LONG margin;
    screens::DesktopSize desktop;
    RECTL expected;
  } rows[] = {
      {"address dialog: 276, 77 snap to 280, 80", &kAddress, kClient, 8, k100x32,
       {272, 72, 694, 140}},
      {"without a margin", &kAddress, kClient, 0, k100x32, {280, 80, 686, 132}},
      {"About box moved left by whole cells", &kAbout, kClient, 8, k100x32, {56, 8, 802, 222}},
      {"larger than the desktop: top-left kept", &kAbout, kClient, 8, k40x10,
       {0, -136, 746, 78}},
      {"owned by the desktop", &kStatus, {0, 0}, 8, k100x32, {200, 72, 614, 114}},
      {"grid 3 pixels above the bottom", &kAddress, {0, 0}, 8, k641x483, {160, 3, 582, 71}},
      {"left of and below the desktop: moved in", &kLeftOfOwner, {0, 0}, 8, k100x32,
       {0, 0, 96, 32}},
  };
  for (const Row& row : rows) {
    RECTL r = os2::PlaceDialog(*row.frame, row.owner, row.margin, row.desktop);
    EXPECT_TRUE(r == row.expected) << row.name << ": " << r.xLeft << ", " << r.yBottom << ", "
                                   << r.xRight << ", " << r.yTop;
  }
}

}  // namespace

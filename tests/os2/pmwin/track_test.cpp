// The tracking rectangle of moving and sizing.
#include "track.h"

#include <gtest/gtest.h>

namespace {

// Checks how a tracking rectangle follows a pointer movement. Info sets limits of 48 x 32 to 608 x
// 160 pixels, and every row starts from a rectangle already at the maximum, so sizing can only
// shrink it.
TRACKINFO Info(USHORT fs, SHORT grid) {
  TRACKINFO t = {};
  t.cxGrid = grid;
  t.cyGrid = grid;
  t.ptlMinTrackSize = {48, 32};
  t.ptlMaxTrackSize = {608, 160};
  t.fs = fs;
  return t;
}

struct Row {
  const char* name;
  USHORT fs;
  SHORT grid;
  LONG dx, dy;
  RECTL expected;
};

// On the grid the movement is rounded to the nearest step of 8, not the edge's position: 13
// becomes 16, -5 becomes -8, 3 becomes 0. At the minimum the dragged edge stops and the opposite
// one stays: 628 - 48 = 580.
TEST(Track, MovesAndSizesWithinTheLimitsOnTheGrid) {
  const RECTL start = {20, 28, 628, 188};
  const Row rows[] = {
      {"move", TF_MOVE, 1, 13, -5, {33, 23, 641, 183}},
      {"move on an 8-pixel grid", TF_MOVE | TF_GRID, 8, 13, -5, {36, 20, 644, 180}},
      {"size outward: held at the maximum", TF_RIGHT | TF_BOTTOM | TF_GRID, 8, 40, -40,
       {20, 28, 628, 188}},
      {"size inward by 20: three steps", TF_RIGHT | TF_BOTTOM | TF_GRID, 8, -20, 20,
       {20, 52, 604, 188}},
      {"size inward by 3: nothing", TF_RIGHT | TF_GRID, 8, -3, 0, {20, 28, 628, 188}},
      {"left edge past the minimum", TF_LEFT, 1, 700, 0, {580, 28, 628, 188}},
      {"top edge down to the minimum", TF_TOP, 1, 0, -500, {20, 28, 628, 60}},
  };
  for (const Row& r : rows) {
    RECTL got = os2::TrackRect(Info(r.fs, r.grid), start, r.dx, r.dy);
    EXPECT_EQ(got.xLeft, r.expected.xLeft) << r.name;
    EXPECT_EQ(got.yBottom, r.expected.yBottom) << r.name;
    EXPECT_EQ(got.xRight, r.expected.xRight) << r.name;
    EXPECT_EQ(got.yTop, r.expected.yTop) << r.name;
  }
}

}  // namespace

// Icons drawn as braille picture cells from a pointer resource.
#include "icon.h"

#include <gtest/gtest.h>

#include "test_resources.h"

namespace {

os2::PointerImage Decode(const std::vector<BYTE>& file) {
  os2::PointerImage image = {};
  os2::PointerTemplate ptr = {file.data(), file.size()};
  EXPECT_TRUE(os2::DecodePointer(ptr, &image));
  return image;
}

TEST(Icon, CellsHoldTwoByFourDotsScaledFromThePicture) {
  os2::PointerImage image = Decode(wmtest::IconFile());
  // Full size, 16 x 8 cells: the top-left cell holds the left column, the top row and
  // the start of the diagonal.
  EXPECT_EQ(os2::IconCellDots(image, 16, 8, 0, 0), 0x01 | 0x02 | 0x04 | 0x40 | 0x08 | 0x10);
  EXPECT_EQ(os2::IconCellDots(image, 16, 8, 5, 3), 0x00) << "inside, off the diagonal";
  // Scaled down to 4 x 2 cells a dot covers 4 x 4 pixels and needs half of them inked: a
  // one-pixel line through the second cell sets no dot, a filled block sets all of them.
  EXPECT_EQ(os2::IconCellDots(image, 4, 2, 1, 0), 0x00);
  std::vector<std::string> filled(32, std::string(32, '#'));
  EXPECT_EQ(os2::IconCellDots(Decode(wmtest::PointerFile(filled, 16, 16)), 4, 2, 1, 0), 0xFF);
}

TEST(Icon, BlackAndInvertedPixelsAreInkWhiteAndTransparentAreNot) {
  const char* kinds[] = {"#", "~", ".", " "};
  const bool ink[] = {true, true, false, false};
  for (int k = 0; k < 4; ++k) {
    std::vector<std::string> picture(32, std::string(32, ' '));
    picture[0][0] = kinds[k][0];
    os2::PointerImage image = Decode(wmtest::PointerFile(picture, 0, 0));
    EXPECT_EQ(os2::IconCellDots(image, 16, 8, 0, 0), ink[k] ? 0x01 : 0x00) << "'" << kinds[k] << "'";
  }
}

TEST(Icon, DrawingFillsTheCellsWithPictures) {
  os2::PointerImage image = Decode(wmtest::IconFile());
  screens::CellGrid grid;
  grid.cols = 10;
  grid.rows = 5;
  grid.cells.assign(50, {});
  os2::CellCanvas canvas(&grid, {0, 0, 10, 5}, {0, 0, 10, 5});
  os2::DrawIcon(canvas, 1, 0, 8, 4, image, 0x30);
  EXPECT_EQ(grid.at(0, 0).pict, 0) << "outside the icon";
  EXPECT_EQ(grid.at(1, 0).pict & 0x100, 0x100);
  EXPECT_EQ(grid.at(1, 0).attr, 0x30);
  EXPECT_EQ(grid.at(4, 2).pict, 0x100 | os2::IconCellDots(image, 8, 4, 3, 2));
  EXPECT_EQ(grid.at(1, 4).pict, 0) << "below the icon";
}

}  // namespace

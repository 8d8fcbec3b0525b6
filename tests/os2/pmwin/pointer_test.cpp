// Pointer files: decoding the masks and drawing them as braille cells.
#include "os2/pmwin/pointer.h"

#include <gtest/gtest.h>

#include "test_resources.h"

namespace {

using wmtest::PointerFile;

TEST(Pointer, DecodesHeaderHotSpotAndMasks) {
  os2::PointerImage image;
  const auto& file = wmtest::IconFile();
  ASSERT_TRUE(os2::DecodePointer(file.data(), file.size(), &image));
  EXPECT_EQ(image.cx, 32);
  EXPECT_EQ(image.cy, 32) << "one mask of the 64 rows";
  EXPECT_EQ(image.hot_x, 16);
  EXPECT_EQ(image.hot_y, 16);
  EXPECT_TRUE(image.at(0, 0));
  EXPECT_TRUE(image.at(5, 5)) << "the diagonal";
  EXPECT_FALSE(image.at(5, 4));
  EXPECT_TRUE(image.at(31, 31));
}

TEST(Pointer, InkIsTheDarkColourAndInvertedPixels) {
  // black, white, transparent, inverted; the second row the other way round.
  auto file = PointerFile({"#. ~#. ~", "~ .#~ .#"}, 0, 0);
  os2::PointerImage image;
  ASSERT_TRUE(os2::DecodePointer(file.data(), file.size(), &image));
  const bool row0[8] = {true, false, false, true, true, false, false, true};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(image.at(x, 0), row0[x]) << "pixel " << x;
  EXPECT_TRUE(image.at(0, 1));
  EXPECT_FALSE(image.at(1, 1));
  // With the colour table the other way round, the white pixels are the ink.
  for (int i = 0; i < 3; ++i) std::swap(file[26 + i], file[29 + i]);
  ASSERT_TRUE(os2::DecodePointer(file.data(), file.size(), &image));
  EXPECT_FALSE(image.at(0, 0));
  EXPECT_TRUE(image.at(1, 0));
  EXPECT_FALSE(image.at(2, 0)) << "transparent stays empty";
}

TEST(Pointer, RefusesWhatIsNotAOneBitPointer) {
  auto good = wmtest::IconFile();
  os2::PointerImage image;
  auto truncated = good;
  truncated.resize(good.size() - 1);
  EXPECT_FALSE(os2::DecodePointer(truncated.data(), truncated.size(), &image));
  auto bad_type = good;
  bad_type[0] = 'B';
  bad_type[1] = 'M';
  EXPECT_FALSE(os2::DecodePointer(bad_type.data(), bad_type.size(), &image));
  auto four_bits = good;
  four_bits[24] = 4;
  EXPECT_FALSE(os2::DecodePointer(four_bits.data(), four_bits.size(), &image));
  EXPECT_FALSE(os2::DecodePointer(good.data(), 20, &image));
  EXPECT_FALSE(os2::DecodePointer(nullptr, 0, &image));
}

TEST(Pointer, CellsHoldTwoByFourDotsScaledFromThePicture) {
  os2::PointerImage image;
  const auto& file = wmtest::IconFile();
  ASSERT_TRUE(os2::DecodePointer(file.data(), file.size(), &image));
  // Full size, 16 x 8 cells: the top-left cell holds the left column, the top row and
  // the start of the diagonal.
  EXPECT_EQ(os2::IconCellDots(image, 16, 8, 0, 0), 0x01 | 0x02 | 0x04 | 0x40 | 0x08 | 0x10);
  EXPECT_EQ(os2::IconCellDots(image, 16, 8, 5, 3), 0x00) << "inside, off the diagonal";
  // Scaled down to 4 x 2 cells a dot covers 4 x 4 pixels, and any ink sets it: the second
  // cell holds the top row and two dots of the diagonal.
  EXPECT_EQ(os2::IconCellDots(image, 4, 2, 1, 0), 0x01 | 0x08 | 0x04 | 0x80);
}

}  // namespace

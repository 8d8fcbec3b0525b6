// A picture as a PNG file, for the host's desktops (the icon of the program's menu entry).
//
// The file: the PNG signature, then the chunks IHDR (32 x 32, 8-bit RGBA, no interlace),
// IDAT and IEND. Rows are unfiltered; the zlib stream holds them in one stored (not
// compressed) deflate block, so that the file needs no compressor. Black is (0, 0, 0, 255),
// white (255, 255, 255, 255) and a transparent pixel (0, 0, 0, 0).
#ifndef QUANDREL_TOOLS_RC_PNG_H
#define QUANDREL_TOOLS_RC_PNG_H

#include <cstdint>
#include <vector>

#include "tools/rc/picture.h"

namespace rc {

// The PNG file of a picture's pixels (ReadPicture).
std::vector<uint8_t> PngFromPixels(const std::vector<Pixel>& pixels);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_PNG_H

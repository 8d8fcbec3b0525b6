// A 32 x 32 monochrome icon drawn as text, turned into a file in the platform's pointer
// format, or into a PNG file for the desktops of the host.
//
// The picture: 32 lines of exactly 32 characters, top row first: '#' black, '.' white,
// '-' transparent (the screen shows through). Lines that begin with ';' are comments.
//
// The pointer file (all fields little-endian):
//   offset  0  usType     "IC" (an icon)
//           2  cbSize     26, the size of this header
//           6  xHotspot   16
//           8  yHotspot   16
//          10  offBits    32, where the bits begin
//          14  cbFix      12, then cx 32, cy 64 (both masks), cPlanes 1, cBitCount 1
//          26  colours    black (0, 0, 0), white (255, 255, 255): 3 bytes each
//          32  AND mask   32 rows of 4 bytes, bottom row first, leftmost pixel in bit 7
//         160  XOR mask   32 rows of 4 bytes, the same way
// A pixel is black with AND 0 / XOR 0, white with AND 0 / XOR 1 and transparent with
// AND 1 / XOR 0.
#ifndef QUANDREL_TOOLS_RC_PICTURE_H
#define QUANDREL_TOOLS_RC_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

constexpr int kPictureSize = 32;

enum class Pixel : uint8_t { kBlack, kWhite, kClear };

// The pixels of a picture, top row first, each row left to right; throws CompileError
// naming the line at fault.
std::vector<Pixel> ReadPicture(const std::string& file, const std::string& picture);

// The pointer file of a picture's pixels.
std::vector<uint8_t> PointerFromPixels(const std::vector<Pixel>& pixels);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_PICTURE_H

// A 32 x 32 monochrome icon drawn as text, turned into a file in the platform's pointer
// format.
//
// The picture: 32 lines of exactly 32 characters, top row first: '#' black, '.' white,
// '-' transparent (the screen shows through). Lines that begin with ';' are comments.
//
// The file (all fields little-endian):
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

// The pointer file of a picture; throws CompileError naming the line at fault.
std::vector<uint8_t> PointerFromPicture(const std::string& file, const std::string& picture);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_PICTURE_H

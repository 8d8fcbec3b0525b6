// The picture of a pointer resource, for drawing an icon: decodes the platform's 1-bit
// pointer format (a bitmap-file header "IC" or "PT", a 12-byte info header with cx 32 and
// cy 64, a two-entry colour table, then the AND mask and the XOR mask, 32 rows of 4 bytes
// each, bottom row first, leftmost pixel in the high bit).
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_POINTER_H
#define QUANDREL_OS2_PMWIN_PRIVATE_POINTER_H

#include "resource.h"

namespace os2 {

// How one pixel of a pointer shows: a colour, the screen beneath, or the screen inverted.
enum class PointerPel : BYTE { kBlack, kWhite, kTransparent, kInverted };

// A 32 x 32 pointer picture: pels[row][column], row 0 at the top.
struct PointerImage {
  static constexpr int kSize = 32;
  PointerPel pels[kSize][kSize];
};

// Decodes a pointer into its picture (AND 0: the colour of the XOR bit; AND 1: transparent
// for XOR 0, inverted for XOR 1). Answers false, leaving *image alone, when the data is not
// a 1-bit 32 x 32 pointer or is too short.
bool DecodePointer(const PointerTemplate& pointer, PointerImage* image);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_POINTER_H

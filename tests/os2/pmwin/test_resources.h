// Resources for the window manager's tests: a menu bar and accelerator table shaped
// like the viewer's, and a pointer built from a text picture.
#ifndef QUANDREL_TESTS_OS2_PMWIN_TEST_RESOURCES_H
#define QUANDREL_TESTS_OS2_PMWIN_TEST_RESOURCES_H

#include <os2.h>

#include <string>
#include <vector>

#include "resource.h"

namespace wmtest {

// Supplies the module that the tests load their frame window from: menu, accelerator table and
// pointer, all under the id kMainId. The menu and accelerator tables are constant templates that
// point to one another, while the pointer is built in memory from a text picture. Resources
// gathers the three in one table, and each function on the way there keeps its result in a static,
// because the next one stores only pointers to it.
constexpr HMODULE kModule = 7;
constexpr USHORT kMainId = 101;

// Menu items and accelerators share these ids, so a key and its menu item stand for the same
// command.
enum : USHORT {
  kAbout = 114, kAddressMenu = 115, kSpecify = 116, kAdd1 = 117, kSub1 = 118,
  kAdd10 = 119, kSub10 = 120, kAdd100 = 121, kSub100 = 122, kFindHex = 127, kFindGdt = 128,
  kFindIdt = 129, kFindMenu = 133, kUnfreeze = 134, kFreeze = 135, kStopScan = 136,
};

inline const os2::MenuItemTemplate kAddressItems[] = {
    {MIS_TEXT, 0, kSpecify, "Specify...\t^A", nullptr},
    {MIS_TEXT, 0, kSub10, "Sub 10 hex\t\x1e", nullptr},
    {MIS_TEXT, 0, kAdd10, "Add 10 hex\t\x1f", nullptr},
    {MIS_TEXT, 0, kSub1, "Sub 1\t\x11", nullptr},
    {MIS_TEXT, 0, kAdd1, "Add 1\t\x10", nullptr},
};
// The count is written by hand, here and in the other templates, and must follow the array when an
// item is added or removed.
inline const os2::MenuTemplate kAddressMenuT = {850, kAddressItems, 5};
inline const os2::MenuItemTemplate kFindItems[] = {
    {MIS_TEXT, 0, kFindGdt, "Global Descriptor Table\t^G", nullptr},
    {MIS_TEXT, 0, kFindIdt, "Interrupt Descriptor Table\t^I", nullptr},
    {MIS_TEXT, 0, kFindHex, "Hex byte sequence...\t^H", nullptr},
};
inline const os2::MenuTemplate kFindMenuT = {850, kFindItems, 3};
// Only items with MIS_SUBMENU carry a template for their pull-down; the others are commands on the
// bar itself.
inline const os2::MenuItemTemplate kBarItems[] = {
    {MIS_SUBMENU | MIS_TEXT, 0, kAddressMenu, "~Address", &kAddressMenuT},
    {MIS_SUBMENU | MIS_TEXT, 0, kFindMenu, "~Find", &kFindMenuT},
    {MIS_TEXT, 0, kStopScan, "F8=Stop scan!", nullptr},
    {MIS_TEXT, 0, kFreeze, "F9=Freeze!", nullptr},
    {MIS_TEXT, 0, kUnfreeze, "F10=UnFreeze!", nullptr},
    {MIS_TEXT, 0, kAbout, "F1=About...", nullptr},
};
inline const os2::MenuTemplate kBar = {850, kBarItems, 6};

inline const os2::AccelTemplate kAccelEntries[] = {
    {AF_CHAR | AF_CONTROL, 'a', kSpecify},  {AF_CHAR | AF_CONTROL, 'i', kFindIdt},
    {AF_CHAR | AF_CONTROL, 'h', kFindHex},  {AF_VIRTUALKEY, VK_F8, kStopScan},
    {AF_VIRTUALKEY, VK_F9, kFreeze},        {AF_VIRTUALKEY, VK_F10, kUnfreeze},
    {AF_VIRTUALKEY, VK_F1, kAbout},         {AF_VIRTUALKEY, VK_PAGEUP, kSub100},
    {AF_VIRTUALKEY, VK_PAGEDOWN, kAdd100},
};
inline const os2::AccelTableTemplate kAccel = {850, kAccelEntries, 9};

// A pointer file in the platform's format from a picture of cy rows of cx characters:
// '#' black, '.' white, ' ' transparent, '~' inverted; hot spot (hx, hy).
inline std::vector<BYTE> PointerFile(const std::vector<std::string>& picture, int hx, int hy) {
  // The width comes from the first row, so the picture needs at least one row and the others must
  // not be shorter.
  int cy = static_cast<int>(picture.size()), cx = static_cast<int>(picture[0].size());
  // Mask rows are padded to whole groups of four bytes: 8 or 32 pixels take 4 bytes, 33 take 8.
  size_t stride = ((static_cast<size_t>(cx) + 31) / 32) * 4;
  std::vector<BYTE> f;
  auto u16 = [&](unsigned v) {
    f.push_back(static_cast<BYTE>(v & 0xFF));
    f.push_back(static_cast<BYTE>(v >> 8));
  };
  auto u32 = [&](unsigned long v) {
    u16(static_cast<unsigned>(v & 0xFFFF));
    u16(static_cast<unsigned>(v >> 16));
  };
  // File header, bitmap header and two colours of three bytes each, so the masks start at byte 32.
  // The 32 x 32 icon comes to 32 + 4 * 2 * 32 = 288 bytes.
  size_t bits = 14 + 12 + 6;
  size_t size = bits + stride * 2 * cy;
  u16(0x5450);  // "PT"
  u32(size);
  u16(hx);
  u16(hy);
  u32(bits);
  u32(12);
  u16(cx);
  // The height counts the rows of both masks, so a reader has to halve it.
  u16(cy * 2);
  u16(1);
  u16(1);
  for (BYTE b : {0, 0, 0, 255, 255, 255}) f.push_back(b);  // black, white
  std::vector<BYTE> and_mask(stride * cy, 0), xor_mask(stride * cy, 0);
  for (int y = 0; y < cy; ++y) {
    size_t row = stride * static_cast<size_t>(cy - 1 - y);  // bottom-up
    for (int x = 0; x < cx; ++x) {
      char p = picture[y][x];
      // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of the row's second byte.
      BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      // The two bits together give the four kinds of pixel, AND before XOR: black 0 0, white 0 1,
      // transparent 1 0, inverted 1 1.
      if (p == ' ' || p == '~') and_mask[row + x / 8] |= bit;
      if (p == '.' || p == '~') xor_mask[row + x / 8] |= bit;
    }
  }
  f.insert(f.end(), and_mask.begin(), and_mask.end());
  f.insert(f.end(), xor_mask.begin(), xor_mask.end());
  return f;
}

// A 32 x 32 picture: a frame with a diagonal line.
inline std::vector<std::string> IconPicture() {
  std::vector<std::string> rows(32, std::string(32, ' '));
  for (int i = 0; i < 32; ++i) {
    rows[0][i] = rows[31][i] = '#';
    rows[i][0] = rows[i][31] = '#';
    rows[i][i] = '#';
  }
  return rows;
}

inline const std::vector<BYTE>& IconFile() {
  static const std::vector<BYTE> file = PointerFile(IconPicture(), 16, 16);
  return file;
}

inline const os2::PointerTemplate& IconResource() {
  // Holds the address of the bytes inside IconFile's vector, which must therefore stay unchanged.
  static const os2::PointerTemplate p = {IconFile().data(), IconFile().size()};
  return p;
}

inline const os2::ResourceTable& Resources() {
  static const os2::ResourceEntry entries[] = {
      {os2::RT_MENU, kMainId, &kBar},
      {os2::RT_ACCELTABLE, kMainId, &kAccel},
      {os2::RT_POINTER, kMainId, &IconResource()},
  };
  static const os2::ResourceTable table = {entries, 3};
  return table;
}

}  // namespace wmtest

#endif  // QUANDREL_TESTS_OS2_PMWIN_TEST_RESOURCES_H

// Accelerator matching.
#include "accel.h"

#include <cctype>

namespace os2 {
namespace {

constexpr USHORT kSysVk = AF_VIRTUALKEY | AF_ALT | AF_SYSCOMMAND;
const AccelTemplate kSystemEntries[] = {
    {kSysVk, VK_F4, SC_CLOSE},   {kSysVk, VK_F5, SC_RESTORE},  {kSysVk, VK_F7, SC_MOVE},
    {kSysVk, VK_F8, SC_SIZE},    {kSysVk, VK_F9, SC_MINIMIZE},
};
const AccelTableTemplate kSystemTable = {437, kSystemEntries, 5};

// True when flags has bit.
bool Has(USHORT flags, USHORT bit) { return (flags & bit) != 0; }

// True when a virtual-key entry matches.
bool MatchVirtual(const AccelTemplate& e, const screens::KeyInput& key) {
  if (!Has(key.flags, KC_VIRTUALKEY) || key.vk != e.key) return false;
  return Has(e.fs, AF_SHIFT) == Has(key.flags, KC_SHIFT) &&
         Has(e.fs, AF_CONTROL) == Has(key.flags, KC_CTRL) &&
         Has(e.fs, AF_ALT) == Has(key.flags, KC_ALT);
}

// True when a character entry matches the character ch typed with or without Ctrl.
bool MatchChar(const AccelTemplate& e, USHORT ch, bool ctrl, const screens::KeyInput& key) {
  if (ch == 0 || ch > 0xFF) return false;
  if (std::tolower(ch) != std::tolower(e.key & 0xFF)) return false;
  if (Has(e.fs, AF_CONTROL) != ctrl || Has(e.fs, AF_ALT) != Has(key.flags, KC_ALT)) return false;
  return !Has(e.fs, AF_SHIFT) || Has(key.flags, KC_SHIFT);
}

}  // namespace

// Tries each entry in order and answers the first that matches.
int MatchAccel(const AccelTemplate* entries, USHORT count, const screens::KeyInput& key) {
  if (!entries || Has(key.flags, KC_KEYUP)) return -1;
  bool ctrl = Has(key.flags, KC_CTRL);
  USHORT ch = Has(key.flags, KC_CHAR) ? key.ch : 0;
  if (ctrl && ch >= 0x01 && ch <= 0x1A) ch = static_cast<USHORT>(ch + 0x60);
  for (USHORT i = 0; i < count; ++i) {
    const AccelTemplate& e = entries[i];
    if (Has(e.fs, AF_VIRTUALKEY)) {
      if (MatchVirtual(e, key)) return i;
    } else if (Has(e.fs, AF_SCANCODE)) {
      if (key.scan != 0 && key.scan == e.key) return i;
    } else if (Has(e.fs, AF_CHAR)) {
      if (MatchChar(e, ch, ctrl, key)) return i;
      if (key.ctrl_letter && MatchChar(e, key.ctrl_letter, true, key)) return i;
    }
  }
  return -1;
}

// The window manager's own accelerators.
const AccelTableTemplate& SystemAccelTable() { return kSystemTable; }

}  // namespace os2

// Which accelerator a keystroke matches.
#include "accel.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-built keystrokes to os2::MatchAccel and checks which table index comes back, or -1
// for no match. The first test runs against this small table, whose order matters because the
// expected results are positions in it. The second test runs the same matcher over the table that
// os2::SystemAccelTable returns and looks at the entry found.
const os2::AccelTemplate kTable[] = {
    {AF_CHAR | AF_CONTROL, 'a', 116},
    {AF_CHAR | AF_CONTROL, 'i', 129},
    {AF_VIRTUALKEY, VK_F8, 136},
    {AF_VIRTUALKEY | AF_SHIFT, VK_F8, 200},
    {AF_VIRTUALKEY, VK_HOME, 124},
    {AF_VIRTUALKEY, VK_HOME, 999},  // never reached: the first match wins
    {AF_CHAR, 'q', 300},
};

// ctrl_letter names the letter whose Ctrl combination yields the same character as the key. Tab
// passes 'i' and so finds entry 1 although KC_CTRL is not set; Backspace passes 'h', which has no
// entry here.
screens::KeyInput Key(USHORT flags, USHORT ch, USHORT vk, USHORT ctrl_letter = 0) {
  screens::KeyInput k;
  k.flags = flags;
  k.ch = ch;
  k.vk = vk;
  k.ctrl_letter = ctrl_letter;
  return k;
}

struct Row {
  const char* name;
  screens::KeyInput key;
  // An index into the table, not a command: plain F8 gives 2, while that entry's command is 136.
  int entry;
};

TEST(Accel, MatchesTheFirstEntryOfTheKey) {
  const Row rows[] = {
      {"Ctrl+a", Key(KC_CHAR | KC_CTRL, 'a', 0), 0},
      {"Ctrl+A with Shift", Key(KC_CHAR | KC_CTRL | KC_SHIFT, 'A', 0), 0},
      {"Ctrl+A as control character", Key(KC_CHAR | KC_CTRL, 0x01, 0), 0},
      {"a without Ctrl", Key(KC_CHAR, 'a', 0), -1},
      {"Alt+Ctrl+a", Key(KC_CHAR | KC_CTRL | KC_ALT, 'a', 0), -1},
      {"Tab doubling as Ctrl+I", Key(KC_CHAR | KC_VIRTUALKEY, 0x09, VK_TAB, 'i'), 1},
      {"Backspace doubling as Ctrl+H", Key(KC_CHAR | KC_VIRTUALKEY, 0x08, VK_BACKSPACE, 'h'), -1},
      {"F8", Key(KC_VIRTUALKEY, 0, VK_F8), 2},
      {"Shift+F8", Key(KC_VIRTUALKEY | KC_SHIFT, 0, VK_F8), 3},
      {"Ctrl+F8", Key(KC_VIRTUALKEY | KC_CTRL, 0, VK_F8), -1},
      {"F8 released", Key(KC_VIRTUALKEY | KC_KEYUP, 0, VK_F8), -1},
      {"Home", Key(KC_VIRTUALKEY, 0, VK_HOME), 4},
      {"q", Key(KC_CHAR, 'q', 0), 6},
      {"Ctrl+q", Key(KC_CHAR | KC_CTRL, 'q', 0), -1},
      {"Left, no entry", Key(KC_VIRTUALKEY, 0, VK_LEFT), -1},
  };
  // The 7 is the number of entries in kTable and has to change along with it.
  for (const Row& r : rows) EXPECT_EQ(os2::MatchAccel(kTable, 7, r.key), r.entry) << r.name;
}

TEST(Accel, TheSystemTableHasTheAltFunctionKeys) {
  const os2::AccelTableTemplate& t = os2::SystemAccelTable();
  int i = os2::MatchAccel(t.entries, t.count, Key(KC_VIRTUALKEY | KC_ALT, 0, VK_F4));
  // Must be an ASSERT, since a result of -1 would go on to index in front of the array below.
  ASSERT_GE(i, 0);
  EXPECT_EQ(t.entries[i].cmd, SC_CLOSE);
  EXPECT_TRUE(t.entries[i].fs & AF_SYSCOMMAND);
  EXPECT_EQ(os2::MatchAccel(t.entries, t.count, Key(KC_VIRTUALKEY, 0, VK_F4)), -1);
  EXPECT_EQ(os2::MatchAccel(t.entries, t.count, Key(KC_VIRTUALKEY | KC_ALT, 0, VK_F10)), -1)
      << "no system key maximizes";
}

}  // namespace

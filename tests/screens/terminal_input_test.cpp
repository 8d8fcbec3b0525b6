// The terminal screen's input decoding: keys as curses reads them, and mouse reports.
#include <curses.h>
#include <gtest/gtest.h>
#include <os2.h>

#include <optional>
#include <string>

#include "screens/cp437.h"
#include "screens/terminal/terminal_input.h"

namespace {

using screens::DecodeMouseReport;
using screens::DecodeTermKey;
using screens::KeyInput;
using screens::MouseInput;
using screens::TermKey;

// A function key, a character, and either with Alt.
TermKey Fn(int code) { return {true, static_cast<uint32_t>(code), false}; }
TermKey Ch(uint32_t c) { return {false, c, false}; }
TermKey Alt(TermKey k) {
  k.alt = true;
  return k;
}

// The expected keystroke: flags, ch, vk, ctrl_letter.
KeyInput Key(uint16_t flags, uint16_t ch, uint16_t vk, uint16_t ctrl_letter = 0) {
  KeyInput k;
  k.flags = flags;
  k.ch = ch;
  k.vk = vk;
  k.ctrl_letter = ctrl_letter;
  return k;
}

constexpr uint16_t kVirtual = KC_VIRTUALKEY;
constexpr uint16_t kCharVirtual = KC_CHAR | KC_VIRTUALKEY;

struct KeyRow {
  const char* name;
  TermKey key;
  std::optional<KeyInput> want;
};

const KeyRow kKeyRows[] = {
    {"Up", Fn(KEY_UP), Key(kVirtual, 0, VK_UP)},
    {"Down", Fn(KEY_DOWN), Key(kVirtual, 0, VK_DOWN)},
    {"Left", Fn(KEY_LEFT), Key(kVirtual, 0, VK_LEFT)},
    {"Right", Fn(KEY_RIGHT), Key(kVirtual, 0, VK_RIGHT)},
    {"Home", Fn(KEY_HOME), Key(kVirtual, 0, VK_HOME)},
    {"End", Fn(KEY_END), Key(kVirtual, 0, VK_END)},
    {"Page Up", Fn(KEY_PPAGE), Key(kVirtual, 0, VK_PAGEUP)},
    {"Page Down", Fn(KEY_NPAGE), Key(kVirtual, 0, VK_PAGEDOWN)},
    {"Insert", Fn(KEY_IC), Key(kVirtual, 0, VK_INSERT)},
    {"Delete", Fn(KEY_DC), Key(kVirtual, 0, VK_DELETE)},
    {"F1", Fn(KEY_F(1)), Key(kVirtual, 0, VK_F1)},
    {"F8", Fn(KEY_F(8)), Key(kVirtual, 0, VK_F8)},
    {"F9", Fn(KEY_F(9)), Key(kVirtual, 0, VK_F9)},
    {"F10", Fn(KEY_F(10)), Key(kVirtual, 0, VK_F10)},
    {"F12", Fn(KEY_F(12)), Key(kVirtual, 0, VK_F12)},
    {"F13 (shifted F1, no name)", Fn(KEY_F(13)), std::nullopt},
    {"Shift+Tab", Fn(KEY_BTAB), Key(kVirtual | KC_SHIFT, 0, VK_BACKTAB)},
    {"keypad Enter", Fn(KEY_ENTER), Key(kCharVirtual, 0x0D, VK_ENTER)},
    {"Backspace as a key code", Fn(KEY_BACKSPACE), Key(kCharVirtual, 0x08, VK_BACKSPACE)},
    {"unknown function key", Fn(KEY_MAX + 5), std::nullopt},
    {"Backspace as DEL", Ch(0x7F), Key(kCharVirtual, 0x08, VK_BACKSPACE)},
    {"Backspace as Ctrl+H", Ch(0x08), Key(kCharVirtual, 0x08, VK_BACKSPACE, 'h')},
    {"Tab, also Ctrl+I", Ch(0x09), Key(kCharVirtual, 0x09, VK_TAB, 'i')},
    {"Enter, also Ctrl+M", Ch(0x0D), Key(kCharVirtual, 0x0D, VK_NEWLINE, 'm')},
    {"Ctrl+J", Ch(0x0A), Key(kCharVirtual, 0x0D, VK_NEWLINE, 'j')},
    {"Escape", Ch(0x1B), Key(kCharVirtual, 0x1B, VK_ESC)},
    {"Space", Ch(' '), Key(kCharVirtual, ' ', VK_SPACE)},
    {"Ctrl+Space", Ch(0x00), Key(kCharVirtual | KC_CTRL, ' ', VK_SPACE)},
    {"Ctrl+A", Ch(0x01), Key(KC_CHAR | KC_CTRL, 'a', 0)},
    {"Ctrl+G", Ch(0x07), Key(KC_CHAR | KC_CTRL, 'g', 0)},
    {"Ctrl+T", Ch(0x14), Key(KC_CHAR | KC_CTRL, 't', 0)},
    {"Ctrl+Z", Ch(0x1A), Key(KC_CHAR | KC_CTRL, 'z', 0)},
    {"Ctrl+backslash", Ch(0x1C), Key(KC_CHAR | KC_CTRL, '\\', 0)},
    {"Ctrl+underscore", Ch(0x1F), Key(KC_CHAR | KC_CTRL, '_', 0)},
    {"a", Ch('a'), Key(KC_CHAR, 'a', 0)},
    {"A", Ch('A'), Key(KC_CHAR, 'A', 0)},
    {"tilde", Ch('~'), Key(KC_CHAR, '~', 0)},
    {"e acute", Ch(0x00E9), Key(KC_CHAR, 0x82, 0)},
    {"pound sign", Ch(0x00A3), Key(KC_CHAR, 0x9C, 0)},
    {"no-break space", Ch(0x00A0), Key(KC_CHAR, 0xFF, 0)},
    {"smiley (a control-code glyph)", Ch(0x263A), std::nullopt},
    {"euro sign (not in the code page)", Ch(0x20AC), std::nullopt},
    {"C1 control", Ch(0x0085), std::nullopt},
    {"Alt+A", Alt(Ch('a')), Key(KC_CHAR | KC_ALT, 'a', 0)},
    {"Alt+F", Alt(Ch('f')), Key(KC_CHAR | KC_ALT, 'f', 0)},
    {"Alt+Space", Alt(Ch(' ')), Key(kCharVirtual | KC_ALT, ' ', VK_SPACE)},
    {"Alt+minus", Alt(Ch('-')), Key(KC_CHAR | KC_ALT, '-', 0)},
    {"Alt+Ctrl+A", Alt(Ch(0x01)), Key(KC_CHAR | KC_CTRL | KC_ALT, 'a', 0)},
    {"Alt+F4", Alt(Fn(KEY_F(4))), Key(kVirtual | KC_ALT, 0, VK_F4)},
    {"Alt+Escape", Alt(Ch(0x1B)), Key(kCharVirtual | KC_ALT, 0x1B, VK_ESC)},
};

TEST(TerminalKeys, DecodesEveryRowOfTheTable) {
  for (const KeyRow& row : kKeyRows) {
    std::optional<KeyInput> got = DecodeTermKey(row.key);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->flags, row.want->flags) << row.name;
    EXPECT_EQ(got->ch, row.want->ch) << row.name;
    EXPECT_EQ(got->vk, row.want->vk) << row.name;
    EXPECT_EQ(got->ctrl_letter, row.want->ctrl_letter) << row.name;
    EXPECT_EQ(got->repeat, 1) << row.name;
  }
}

TEST(TerminalKeys, TypingAGlyphGivesItsByte) {
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;
    std::optional<KeyInput> got = DecodeTermKey(Ch(screens::Cp437ToUnicode(byte)));
    ASSERT_TRUE(got.has_value()) << "byte " << byte;
    EXPECT_EQ(got->ch, byte) << "byte " << byte;
    EXPECT_TRUE(got->flags & KC_CHAR) << "byte " << byte;
  }
}

struct MouseRow {
  const char* name;
  std::string report;
  int held_before;
  std::optional<MouseInput> want;
  int held_after;
};

// The expected mouse event at a cell.
MouseInput At(MouseInput::Action action, int button, int col, int row) {
  return {action, button, col * 8 + 4, row * 8 + 4};
}

using Act = MouseInput::Action;

const MouseRow kMouseRows[] = {
    {"left press", "<0;11;6M", 0, At(Act::Press, 1, 10, 5), 1},
    {"left release", "<0;11;6m", 1, At(Act::Release, 1, 10, 5), 0},
    {"middle press", "<1;1;1M", 0, At(Act::Press, 3, 0, 0), 3},
    {"right press", "<2;100;32M", 0, At(Act::Press, 2, 99, 31), 2},
    {"drag with the left button", "<32;12;6M", 1, At(Act::Move, 1, 11, 5), 1},
    {"drag with the right button", "<34;12;6M", 2, At(Act::Move, 2, 11, 5), 2},
    {"press with Shift and Ctrl", "<20;3;4M", 0, At(Act::Press, 1, 2, 3), 1},
    {"wheel up", "<64;5;5M", 0, At(Act::WheelUp, 1, 4, 4), 0},
    {"wheel down", "<65;5;5M", 0, At(Act::WheelDown, 1, 4, 4), 0},
    {"wheel sideways", "<66;5;5M", 0, std::nullopt, 0},
    {"extra button", "<128;5;5M", 0, std::nullopt, 0},
    {"far from the corner", "<0;300;200M", 0, At(Act::Press, 1, 299, 199), 1},
    {"four digits, the most", "<0;9999;9999M", 0, At(Act::Press, 1, 9998, 9998), 1},
    {"a column that overflows the pixels", "<0;268435457;5M", 0, std::nullopt, 0},
    {"a row that overflows the pixels", "<0;5;268435457M", 0, std::nullopt, 0},
    {"a column of five digits", "<0;10000;5M", 0, std::nullopt, 0},
    {"a column beyond int", "<0;99999999999;5M", 0, std::nullopt, 0},
    {"a button of five digits", "<00000;1;1M", 0, std::nullopt, 0},
    {"older form: press", "M +&", 0, At(Act::Press, 1, 10, 5), 1},
    {"older form: release of the held button", "M#+&", 2, At(Act::Release, 2, 10, 5), 0},
    {"older form: release, nothing held", "M#+&", 0, At(Act::Release, 1, 10, 5), 0},
    {"older form: drag", "M@,&", 1, At(Act::Move, 1, 11, 5), 1},
    {"older form: wheel up", "M`+&", 0, At(Act::WheelUp, 1, 10, 5), 0},
    {"older form: wheel down", "Ma+&", 0, At(Act::WheelDown, 1, 10, 5), 0},
    {"older form cut short", "M +", 0, std::nullopt, 0},
    {"two numbers", "<0;11M", 0, std::nullopt, 0},
    {"four numbers", "<0;11;6;7M", 0, std::nullopt, 0},
    {"not a number", "<a;1;1M", 0, std::nullopt, 0},
    {"wrong final", "<0;11;6X", 0, std::nullopt, 0},
    {"column 0", "<0;0;1M", 0, std::nullopt, 0},
    {"negative", "<-1;1;1M", 0, std::nullopt, 0},
    {"a key's sequence", "1;5D", 0, std::nullopt, 0},
    {"empty", "", 0, std::nullopt, 0},
};

TEST(TerminalMouse, DecodesEveryRowOfTheTable) {
  for (const MouseRow& row : kMouseRows) {
    int held = row.held_before;
    std::optional<MouseInput> got = DecodeMouseReport(row.report, &held);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    EXPECT_EQ(held, row.held_after) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->action, row.want->action) << row.name;
    EXPECT_EQ(got->button, row.want->button) << row.name;
    EXPECT_EQ(got->x, row.want->x) << row.name;
    EXPECT_EQ(got->y, row.want->y) << row.name;
  }
}

}  // namespace

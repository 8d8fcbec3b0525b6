// The terminal screen's input decoding: keys as curses reads them, what follows an ESC,
// and mouse reports.
#include <curses.h>
#include <gtest/gtest.h>
#include <os2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "screens/cp437.h"
#include "screens/terminal/terminal_input.h"

namespace {

using screens::DecodeMouseReport;
using screens::EscapeReader;
using screens::KeyOfEscapeSequence;
using screens::ModifiedKeyNames;
using screens::DecodeTermKey;
using screens::KeyInput;
using screens::MouseInput;
using screens::TermKey;

// A function key, a character, and either with Alt.
TermKey Fn(int code, uint16_t modifiers = 0) {
  // Curses numbers its keys in a range that characters use too: KEY_DOWN is 0x102, which is also a
  // letter of Unicode. The first member, function_key, tells the two apart.
  return {true, static_cast<uint32_t>(code), modifiers};
}
TermKey Ch(uint32_t c) { return {false, c, 0}; }
TermKey Alt(TermKey k) {
  k.modifiers |= KC_ALT;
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

// A key with no character of its own, such as an arrow, has KC_VIRTUALKEY without KC_CHAR; Enter,
// Escape and Space have a character as well and carry both flags.
constexpr uint16_t kVirtual = KC_VIRTUALKEY;
constexpr uint16_t kCharVirtual = KC_CHAR | KC_VIRTUALKEY;

struct KeyRow {
  const char* name;
  TermKey key;
  std::optional<KeyInput> want;
};

// Control codes turn back into the key pressed with Ctrl: 0x01 into 'a' (plus 0x60), 0x1C into a
// backslash (plus 0x40). 0x08, 0x09, 0x0A and 0x0D are keys of their own as well, so they come
// without KC_CTRL and name the letter in ctrl_letter: 0x09 is VK_TAB with 'i'. Other characters
// become code page bytes, U+00E9 becoming 0x82. The smiley gives nothing although the page has it:
// its byte there is 0x01, a control code.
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
    {"F5", Fn(KEY_F(5)), Key(kVirtual, 0, VK_F5)},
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
    {"Ctrl+D", Ch(0x04), Key(KC_CHAR | KC_CTRL, 'd', 0)},
    {"Ctrl+E", Ch(0x05), Key(KC_CHAR | KC_CTRL, 'e', 0)},
    {"Ctrl+G", Ch(0x07), Key(KC_CHAR | KC_CTRL, 'g', 0)},
    {"Ctrl+K", Ch(0x0B), Key(KC_CHAR | KC_CTRL, 'k', 0)},
    {"Ctrl+P", Ch(0x10), Key(KC_CHAR | KC_CTRL, 'p', 0)},
    {"Ctrl+R", Ch(0x12), Key(KC_CHAR | KC_CTRL, 'r', 0)},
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
    {"Alt+F5", Alt(Fn(KEY_F(5))), Key(kVirtual | KC_ALT, 0, VK_F5)},
    {"Alt+Escape", Alt(Ch(0x1B)), Key(kCharVirtual | KC_ALT, 0x1B, VK_ESC)},
    {"Shift+Right", Fn(KEY_RIGHT, KC_SHIFT), Key(kVirtual | KC_SHIFT, 0, VK_RIGHT)},
    {"Ctrl+Left", Fn(KEY_LEFT, KC_CTRL), Key(kVirtual | KC_CTRL, 0, VK_LEFT)},
    {"Ctrl+Alt+Shift+Page Down", Fn(KEY_NPAGE, KC_CTRL | KC_ALT | KC_SHIFT),
     Key(kVirtual | KC_CTRL | KC_ALT | KC_SHIFT, 0, VK_PAGEDOWN)},
    {"Alt with Ctrl+Home", Alt(Fn(KEY_HOME, KC_CTRL)),
     Key(kVirtual | KC_CTRL | KC_ALT, 0, VK_HOME)},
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
  // Each byte goes in as its glyph and must come back as itself, which holds only while no two of
  // these bytes share a glyph: 0xFF goes in as U+00A0 and not as a space, which would come back as
  // 0x20. Bytes below 0x20 are left out, since a glyph such as the smiley gives no keystroke.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;
    std::optional<KeyInput> got = DecodeTermKey(Ch(screens::Cp437ToUnicode(byte)));
    ASSERT_TRUE(got.has_value()) << "byte " << byte;
    EXPECT_EQ(got->ch, byte) << "byte " << byte;
    EXPECT_TRUE(got->flags & KC_CHAR) << "byte " << byte;
  }
}

// One report and the button state around it. held_before is what was down when the report came and
// held_after what the decoder must leave; 0 is none, 1 left, 2 right and 3 middle.
struct MouseRow {
  const char* name;
  // What follows ESC [. The older form is M and three bytes, each 32 more than its value: in "M
  // +&" the space is code 0, + (43) is column 11 and & (38) is row 6, counted from 1. Its release,
  // code 3 (#), does not say which button, so the held one is expected, or the left one if none is
  // held.
  std::string report;
  int held_before;
  std::optional<MouseInput> want;
  int held_after;
};

// The expected mouse event at a cell.
MouseInput At(MouseInput::Action action, int button, int col, int row) {
  // A cell is 8 by 8 pixels and the event lies at its middle, so column 10, row 5 is x 84, y 44.
  return {action, button, col * 8 + 4, row * 8 + 4};
}

using Act = MouseInput::Action;

// In the form that starts with <, the numbers are button code, column and row, the last two
// counted from 1. The code's low two bits are the button (0 left, 1 middle, 2 right), 4 and 16 are
// Shift and Ctrl, 32 is a drag and 64 the wheel, so 34 drags with the right button and 20 is a
// left press. A final M is a press, m a release. Numbers of more than four digits are refused:
// 268435457 less 1, times 8, is 2147483648, one more than a 32-bit int holds.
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
    // The decoder reads and writes the held button through the pointer, so it works on a copy of
    // the row's.
    int held = row.held_before;
    std::optional<MouseInput> got = DecodeMouseReport(row.report, &held);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    // Checked before the rows without an event are passed over: a refused report must not change
    // the held button.
    EXPECT_EQ(held, row.held_after) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->action, row.want->action) << row.name;
    EXPECT_EQ(got->button, row.want->button) << row.name;
    EXPECT_EQ(got->x, row.want->x) << row.name;
    EXPECT_EQ(got->y, row.want->y) << row.name;
  }
}

TEST(TerminalKeys, ModifiedKeyNamesStandForTheirKeyAndModifiers) {
  struct Row {
    const char* name;
    int code;
    uint16_t modifiers;
  };
  // The digit at the end is 1 plus the modifiers, with Shift as 1, Alt as 2 and Ctrl as 4: kUP4 is
  // 3, Shift and Alt, and kPRV8 is 7, all three. A name with no digit, such as kRIT, is Shift
  // alone.
  const Row kRows[] = {
      {"kRIT", KEY_RIGHT, KC_SHIFT},          {"kLFT3", KEY_LEFT, KC_ALT},
      {"kUP4", KEY_UP, KC_ALT | KC_SHIFT},    {"kDN5", KEY_DOWN, KC_CTRL},
      {"kHOM6", KEY_HOME, KC_CTRL | KC_SHIFT}, {"kEND7", KEY_END, KC_CTRL | KC_ALT},
      {"kPRV8", KEY_PPAGE, KC_CTRL | KC_ALT | KC_SHIFT},
      {"kNXT", KEY_NPAGE, KC_SHIFT},          {"kIC5", KEY_IC, KC_CTRL},
      {"kDC", KEY_DC, KC_SHIFT},
  };
  std::vector<screens::ModifiedKeyName> names = ModifiedKeyNames();
  // The seven sets are the sums 1 to 7, so a key without modifiers has no place in the list.
  EXPECT_EQ(names.size(), 70u) << "ten keys, seven sets of modifiers";
  for (const Row& row : kRows) {
    auto it = std::find_if(names.begin(), names.end(),
                           [&](const auto& n) { return n.name == row.name; });
    ASSERT_NE(it, names.end()) << row.name;
    EXPECT_TRUE(it->key.function_key) << row.name;
    EXPECT_EQ(it->key.code, static_cast<uint32_t>(row.code)) << row.name;
    EXPECT_EQ(it->key.modifiers, row.modifiers) << row.name;
  }
}

// What a terminal description's string for a key stands for; function keys with
// modifiers are what curses reports as F13-F63.
TEST(TerminalKeys, KeyOfEscapeSequenceReadsTheFormsOfTheEscapeReader) {
  // The second number is 1 plus the same sum of modifiers: in 1;4R, 4 is Shift and Alt, and R is
  // F3. Each string must be one whole key with its ESC. A letter after ESC and a bare ESC [ give
  // nothing here, though EscapeReader takes the same keys as Alt+a and Alt+[.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<TermKey> key;
  } kRows[] = {
      {"Shift+F1 (kf13)", "\033[1;2P", Fn(KEY_F(1), KC_SHIFT)},
      {"Ctrl+F4 (kf28)", "\033[1;5S", Fn(KEY_F(4), KC_CTRL)},
      {"Alt+F4 (kf52)", "\033[1;3S", Fn(KEY_F(4), KC_ALT)},
      {"Alt+Shift+F3 (kf63)", "\033[1;4R", Fn(KEY_F(3), KC_ALT | KC_SHIFT)},
      {"Ctrl+Shift+F5 (kf41)", "\033[15;6~", Fn(KEY_F(5), KC_CTRL | KC_SHIFT)},
      {"F5 (kf5)", "\033[15~", Fn(KEY_F(5))},
      {"Alt+F12 (kf60)", "\033[24;3~", Fn(KEY_F(12), KC_ALT)},
      {"F1 in application mode", "\033OP", Fn(KEY_F(1))},
      {"Ctrl+Left", "\033[1;5D", Fn(KEY_LEFT, KC_CTRL)},
      {"F13 of the console and rxvt (no modifier of xterm's)", "\033[25~", std::nullopt},
      {"a mouse report", "\033[<0;1;1M", std::nullopt},
      {"no ESC", "[1;3S", std::nullopt},
      {"Alt with a letter", "\033a", std::nullopt},
      {"an introducer alone", "\033[", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& row : kRows) {
    std::optional<TermKey> got = KeyOfEscapeSequence(row.bytes);
    ASSERT_EQ(got.has_value(), row.key.has_value()) << row.name;
    if (!got) continue;
    EXPECT_TRUE(got->function_key) << row.name;
    EXPECT_EQ(got->code, row.key->code) << row.name;
    EXPECT_EQ(got->modifiers, row.key->modifiers) << row.name;
  }
}

// The keys after an ESC as a terminal sends them: characters, and function keys as Fn.
std::vector<TermKey> Keys(const std::string& text) {
  std::vector<TermKey> keys;
  // Read as unsigned, a byte of 0x80 or more does not turn into a huge code. Each byte is one key,
  // so a character such as U+263A has to be added with Ch.
  for (unsigned char c : text) keys.push_back(Ch(c));
  return keys;
}
// Joins typed characters to function keys. The rows spell out the vector's type on the right
// because a bare brace list cannot be an operand of +.
std::vector<TermKey> operator+(std::vector<TermKey> a, const std::vector<TermKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One run of the reader. At most one of key and mouse_report is set; with neither, the keys are
// swallowed and nothing comes of them.
struct EscapeRow {
  const char* name;
  std::vector<TermKey> keys;  // what follows the ESC; the reader ends when they run out
  size_t taken;               // how many of them the reader takes
  std::optional<TermKey> key;
  std::string mouse_report;
};

// An introducer with nothing after it is Alt with that character, but once a sequence has begun,
// running out gives nothing: [ is Alt+[, while [1;5 is dropped. A function key ends an unfinished
// sequence and is itself the result. Inside a string opened by ] it is skipped, and BEL or ESC
// with a backslash ends the string. Two limits are pinned: of [ and forty digits the reader takes
// 34 keys, and of an endless string the ] and 4096 more, 4097, which leaves y and z.
const EscapeRow kEscapeRows[] = {
    {"nothing: the Escape key", {}, 0, Ch(0x1B), ""},
    {"a letter: Alt+a", Keys("ab"), 1, Alt(Ch('a')), ""},
    {"a function key: Alt+F4", {Fn(KEY_F(4))}, 1, Alt(Fn(KEY_F(4))), ""},
    {"a modified key: Alt with it", {Fn(KEY_LEFT, KC_CTRL)}, 1, Fn(KEY_LEFT, KC_CTRL | KC_ALT), ""},
    {"a new size: the Escape key", {Fn(KEY_RESIZE)}, 1, Ch(0x1B), ""},
    {"[ alone: Alt+[", Keys("["), 1, Alt(Ch('[')), ""},
    {"O alone: Alt+O", Keys("O"), 1, Alt(Ch('O')), ""},
    {"] alone: Alt+]", Keys("]"), 1, Alt(Ch(']')), ""},
    {"P alone: Alt+P", Keys("P"), 1, Alt(Ch('P')), ""},
    {"Up", Keys("[A"), 2, Fn(KEY_UP), ""},
    {"Up in application mode", Keys("OA"), 2, Fn(KEY_UP), ""},
    {"Shift+Right", Keys("[1;2C"), 5, Fn(KEY_RIGHT, KC_SHIFT), ""},
    {"Alt+Up", Keys("[1;3A"), 5, Fn(KEY_UP, KC_ALT), ""},
    {"Ctrl+Left", Keys("[1;5D"), 5, Fn(KEY_LEFT, KC_CTRL), ""},
    {"Ctrl+Alt+Shift+Down", Keys("[1;8B"), 5, Fn(KEY_DOWN, KC_CTRL | KC_ALT | KC_SHIFT), ""},
    {"Shift+Home", Keys("[1;2H"), 5, Fn(KEY_HOME, KC_SHIFT), ""},
    {"Ctrl+End", Keys("[1;5F"), 5, Fn(KEY_END, KC_CTRL), ""},
    {"Home, xterm", Keys("[H"), 2, Fn(KEY_HOME), ""},
    {"Home, application mode", Keys("OH"), 2, Fn(KEY_HOME), ""},
    {"Home, console", Keys("[1~"), 3, Fn(KEY_HOME), ""},
    {"Home, rxvt", Keys("[7~"), 3, Fn(KEY_HOME), ""},
    {"End, xterm", Keys("[F"), 2, Fn(KEY_END), ""},
    {"End, application mode", Keys("OF"), 2, Fn(KEY_END), ""},
    {"End, console", Keys("[4~"), 3, Fn(KEY_END), ""},
    {"End, rxvt", Keys("[8~"), 3, Fn(KEY_END), ""},
    {"Insert", Keys("[2~"), 3, Fn(KEY_IC), ""},
    {"Ctrl+Delete", Keys("[3;5~"), 5, Fn(KEY_DC, KC_CTRL), ""},
    {"Shift+Page Up", Keys("[5;2~"), 5, Fn(KEY_PPAGE, KC_SHIFT), ""},
    {"Ctrl+Page Down", Keys("[6;5~"), 5, Fn(KEY_NPAGE, KC_CTRL), ""},
    {"F1, application mode", Keys("OP"), 2, Fn(KEY_F(1)), ""},
    {"Shift+F1", Keys("[1;2P"), 5, Fn(KEY_F(1), KC_SHIFT), ""},
    {"Alt+F4, as tmux sends it", Keys("[1;3S"), 5, Fn(KEY_F(4), KC_ALT), ""},
    {"Ctrl+Alt+Shift+F2", Keys("[1;8Q"), 5, Fn(KEY_F(2), KC_CTRL | KC_ALT | KC_SHIFT), ""},
    {"Alt+F5", Keys("[15;3~"), 6, Fn(KEY_F(5), KC_ALT), ""},
    {"Ctrl+F12", Keys("[24;5~"), 6, Fn(KEY_F(12), KC_CTRL), ""},
    {"F5", Keys("[15~"), 4, Fn(KEY_F(5)), ""},
    {"F6", Keys("[17~"), 4, Fn(KEY_F(6)), ""},
    {"F12", Keys("[24~"), 4, Fn(KEY_F(12)), ""},
    {"a number no key has", Keys("[99~"), 4, std::nullopt, ""},
    {"a modifier beyond xterm's", Keys("[1;9C"), 5, std::nullopt, ""},
    {"a number of three digits", Keys("[100~"), 5, std::nullopt, ""},
    {"three numbers", Keys("[1;2;3C"), 7, std::nullopt, ""},
    {"an arrow after another number", Keys("[2;5C"), 5, std::nullopt, ""},
    {"a final no key has", Keys("[Z"), 2, std::nullopt, ""},
    {"ESC O and another letter", Keys("Ox"), 2, std::nullopt, ""},
    {"a sequence cut short", Keys("[1;5"), 4, std::nullopt, ""},
    {"a function key cuts a sequence", Keys("[1") + std::vector<TermKey>{Fn(KEY_UP)}, 3,
     Fn(KEY_UP), ""},
    {"a wide character in a sequence", Keys("[") + std::vector<TermKey>{Ch(0x263A)}, 2,
     std::nullopt, ""},
    {"a sequence too long", Keys("[" + std::string(40, '1')), 34, std::nullopt, ""},
    {"an SGR mouse report", Keys("[<0;11;6Mx"), 9, std::nullopt, "<0;11;6M"},
    {"an SGR mouse release", Keys("[<0;11;6m"), 9, std::nullopt, "<0;11;6m"},
    {"an older mouse report", Keys("[M +&x"), 5, std::nullopt, "M +&"},
    {"a title, ended by BEL", Keys("]0;pwned\ax"), 9, std::nullopt, ""},
    {"a title, ended by ST", Keys("]2;pwned\033\\x"), 10, std::nullopt, ""},
    {"a device control string", Keys("P+q544e\033\\x"), 9, std::nullopt, ""},
    {"a string with a function key in it",
     Keys("]0;") + std::vector<TermKey>{Fn(KEY_UP)} + Keys("\ax"), 5, std::nullopt, ""},
    {"a string cut short", Keys("]0;x"), 4, std::nullopt, ""},
    {"a string ends after 4096 keys", Keys("]" + std::string(4096, 'x') + "yz"), 4097,
     std::nullopt, ""},
};

TEST(TerminalEscapes, EveryRowOfTheTable) {
  for (const EscapeRow& row : kEscapeRows) {
    EscapeReader reader;
    size_t taken = 0;
    // Take returns false once it needs no more keys, and the key that made it do so counts as
    // taken.
    bool more = true;
    while (more && taken < row.keys.size()) more = reader.Take(row.keys[taken++]);
    // End tells the reader that no more keys come, which is how a lone ESC becomes the Escape key.
    // It is called only while the reader still waits.
    if (more) reader.End();
    // One key too many would eat what was typed next, such as the x after a mouse report; one too
    // few would let the tail of a sequence through as typing.
    EXPECT_EQ(taken, row.taken) << row.name;
    const EscapeReader::Outcome& got = reader.outcome();
    ASSERT_EQ(got.key.has_value(), row.key.has_value()) << row.name;
    if (got.key) {
      EXPECT_EQ(got.key->function_key, row.key->function_key) << row.name;
      EXPECT_EQ(got.key->code, row.key->code) << row.name;
      EXPECT_EQ(got.key->modifiers, row.key->modifiers) << row.name;
    }
    // Compared on rows with a key too, where it must be empty.
    EXPECT_EQ(got.mouse_report, row.mouse_report) << row.name;
  }
}

}  // namespace

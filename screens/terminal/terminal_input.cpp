#include "screens/terminal/terminal_input.h"

#include <curses.h>
#include <os2.h>

#include <charconv>

#include "screens/cp437.h"

namespace screens {
namespace {

// A virtual key with no character.
KeyInput Virtual(uint16_t vk, uint16_t extra_flags = 0) {
  KeyInput k;
  k.flags = KC_VIRTUALKEY | extra_flags;
  k.vk = vk;
  return k;
}

// A virtual key that also has a character code (Enter, Tab, Escape, Backspace, Space).
KeyInput CharVirtual(uint16_t ch, uint16_t vk, uint16_t ctrl_letter = 0) {
  KeyInput k;
  k.flags = KC_CHAR | KC_VIRTUALKEY;
  k.ch = ch;
  k.vk = vk;
  k.ctrl_letter = ctrl_letter;
  return k;
}

// The keystroke for a curses function-key code.
std::optional<KeyInput> FromFunctionKey(uint32_t code) {
  if (code >= static_cast<uint32_t>(KEY_F(1)) && code <= static_cast<uint32_t>(KEY_F(12))) {
    return Virtual(static_cast<uint16_t>(VK_F1 + (code - KEY_F(1))));
  }
  switch (code) {
    case KEY_UP: return Virtual(VK_UP);
    case KEY_DOWN: return Virtual(VK_DOWN);
    case KEY_LEFT: return Virtual(VK_LEFT);
    case KEY_RIGHT: return Virtual(VK_RIGHT);
    case KEY_HOME: return Virtual(VK_HOME);
    case KEY_END: return Virtual(VK_END);
    case KEY_PPAGE: return Virtual(VK_PAGEUP);
    case KEY_NPAGE: return Virtual(VK_PAGEDOWN);
    case KEY_IC: return Virtual(VK_INSERT);
    case KEY_DC: return Virtual(VK_DELETE);
    case KEY_BTAB: return Virtual(VK_BACKTAB, KC_SHIFT);
    case KEY_BACKSPACE: return CharVirtual(0x08, VK_BACKSPACE);
    case KEY_ENTER: return CharVirtual(0x0D, VK_ENTER);
    default: return std::nullopt;
  }
}

// The keystroke for a character the terminal sent.
std::optional<KeyInput> FromCharacter(uint32_t c) {
  switch (c) {
    case 0x08: return CharVirtual(0x08, VK_BACKSPACE, 'h');
    case 0x09: return CharVirtual(0x09, VK_TAB, 'i');
    case 0x0A: return CharVirtual(0x0D, VK_NEWLINE, 'j');
    case 0x0D: return CharVirtual(0x0D, VK_NEWLINE, 'm');
    case 0x1B: return CharVirtual(0x1B, VK_ESC);
    case 0x7F: return CharVirtual(0x08, VK_BACKSPACE);
    case 0x20: return CharVirtual(0x20, VK_SPACE);
    case 0x00: {
      KeyInput k = CharVirtual(0x20, VK_SPACE);  // Ctrl+Space sends NUL
      k.flags |= KC_CTRL;
      return k;
    }
    default: break;
  }
  KeyInput k;
  k.flags = KC_CHAR;
  if (c < 0x20) {  // Ctrl+letter, Ctrl+\ ] ^ _
    k.flags |= KC_CTRL;
    k.ch = static_cast<uint16_t>(c < 0x1B ? 'a' + c - 1 : '@' + c);
    return k;
  }
  int byte = UnicodeToCp437(static_cast<char32_t>(c));
  if (byte < 0) return std::nullopt;
  k.ch = static_cast<uint16_t>(byte);
  return k;
}

// The longest number a mouse report may hold: 9999 is beyond any terminal's columns and
// rows, and keeps the pixel arithmetic far from overflowing.
constexpr ptrdiff_t kMostDigits = 4;

// Reads "a;b;c" into three numbers of up to kMostDigits characters; false unless that is
// all the text holds.
bool ThreeNumbers(std::string_view text, int out[3]) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, err] = std::from_chars(p, end, out[i]);
    if (err != std::errc() || next - p > kMostDigits) return false;
    if (i < 2 && (next == end || *next != ';')) return false;
    p = i < 2 ? next + 1 : next;
  }
  return p == end;
}

}  // namespace

std::optional<KeyInput> DecodeTermKey(const TermKey& key) {
  std::optional<KeyInput> k = key.function_key ? FromFunctionKey(key.code) : FromCharacter(key.code);
  if (k && key.alt) k->flags |= KC_ALT;
  return k;
}


std::optional<MouseInput> DecodeMouseReport(std::string_view report, int* held) {
  int code, col, row;
  bool release;
  if (report.size() == 4 && report[0] == 'M') {
    code = static_cast<uint8_t>(report[1]) - 32;
    col = static_cast<uint8_t>(report[2]) - 33;
    row = static_cast<uint8_t>(report[3]) - 33;
    release = (code & 0x43) == 3;  // button 3 means released, except on the wheel
  } else if (report.size() >= 7 && report[0] == '<' &&
             (report.back() == 'M' || report.back() == 'm')) {
    int n[3];
    if (!ThreeNumbers(report.substr(1, report.size() - 2), n)) return std::nullopt;
    code = n[0];
    col = n[1] - 1;
    row = n[2] - 1;
    release = report.back() == 'm';
  } else {
    return std::nullopt;
  }
  if (code < 0 || col < 0 || row < 0 || (code & 0x80)) return std::nullopt;
  constexpr int kButton[4] = {1, 3, 2, 0};  // the terminal's left, middle, right, none
  int button = kButton[code & 3];
  MouseInput m;
  m.x = col * 8 + 4;
  m.y = row * 8 + 4;
  if (code & 0x40) {  // the wheel: 64 up, 65 down; 66 and 67 are sideways
    if (release || (code & 2)) return std::nullopt;
    m.action = code & 1 ? MouseInput::Action::WheelDown : MouseInput::Action::WheelUp;
    m.button = 1;
  } else if (code & 0x20) {
    m.action = MouseInput::Action::Move;
    m.button = button ? button : *held ? *held : 1;
  } else if (release) {
    m.action = MouseInput::Action::Release;
    m.button = button ? button : *held ? *held : 1;
    *held = 0;
  } else {
    if (!button) return std::nullopt;
    m.action = MouseInput::Action::Press;
    m.button = *held = button;
  }
  return m;
}

}  // namespace screens

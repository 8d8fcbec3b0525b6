#include "screens/terminal/terminal_input.h"

#include <curses.h>
#include <os2.h>

#include <algorithm>
#include <charconv>
#include <utility>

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

// The longest escape sequence of a key or a mouse report, after the ESC, and the longest
// string, in keys.
constexpr size_t kLongestSequence = 32;
constexpr size_t kLongestString = 4096;

// xterm's modifier numbers: 1 + Shift 1, Alt 2, Ctrl 4. 2 is Shift alone.
constexpr int kXtermShift = 2;
constexpr int kXtermMostModifiers = 8;

// The KC_SHIFT, KC_ALT and KC_CTRL flags of an xterm modifier number; nothing outside 1-8.
std::optional<uint16_t> XtermModifiers(int number) {
  if (number < 1 || number > kXtermMostModifiers) return std::nullopt;
  const int held = number - 1;
  return static_cast<uint16_t>(((held & 1) ? KC_SHIFT : 0) | ((held & 2) ? KC_ALT : 0) |
                               ((held & 4) ? KC_CTRL : 0));
}

// The key of the final character of ESC [ ... or ESC O ...: the arrows, Home, End, F1-F4;
// 0 for another character.
int KeyOfFinal(char final) {
  switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': case 'Q': case 'R': case 'S': return KEY_F(1 + (final - 'P'));
    default: return 0;
  }
}

// The key of ESC [ number ~ (as the console, rxvt and xterm send them); 0 for another number.
int KeyOfTildeNumber(int number) {
  switch (number) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_IC;
    case 3: return KEY_DC;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PPAGE;
    case 6: return KEY_NPAGE;
    case 11: case 12: case 13: case 14: case 15: return KEY_F(number - 10);
    case 17: case 18: case 19: case 20: case 21: return KEY_F(number - 11);
    case 23: case 24: return KEY_F(number - 12);
    default: return 0;
  }
}

// Reads up to two numbers of one or two digits, separated by ';'; false for anything else.
bool TwoNumbers(std::string_view text, int out[2], int* count) {
  *count = 0;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view part = text.substr(0, end);
    if (*count == 2 || part.empty() || part.size() > 2 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    std::from_chars(part.data(), part.data() + part.size(), out[(*count)++]);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (text.empty()) return false;  // a ';' with nothing after it
  }
  return true;
}

// The key of an escape sequence after its ESC ("[1;5D", "[4~", "OH"); nothing for a
// sequence that is no key's.
std::optional<TermKey> DecodeKeySequence(std::string_view sequence) {
  const char final = sequence.back();
  int numbers[2] = {1, 1};
  int count = 0;
  int code = 0;
  if (sequence[0] == 'O') {
    code = sequence.size() == 2 ? KeyOfFinal(final) : 0;
  } else if (TwoNumbers(sequence.substr(1, sequence.size() - 2), numbers, &count)) {
    if (final == '~') {
      code = count > 0 ? KeyOfTildeNumber(numbers[0]) : 0;
    } else {
      code = numbers[0] == 1 ? KeyOfFinal(final) : 0;  // "[D" or "[1;5D"
    }
  }
  std::optional<uint16_t> modifiers = XtermModifiers(count == 2 ? numbers[1] : 1);
  if (code == 0 || !modifiers) return std::nullopt;
  return TermKey{true, static_cast<uint32_t>(code), *modifiers};
}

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
  if (k) k->flags |= key.modifiers;
  return k;
}

std::vector<ModifiedKeyName> ModifiedKeyNames() {
  static const struct {
    const char* name;
    int code;
  } kKeys[] = {{"kUP", KEY_UP},    {"kDN", KEY_DOWN},  {"kLFT", KEY_LEFT}, {"kRIT", KEY_RIGHT},
               {"kHOM", KEY_HOME}, {"kEND", KEY_END},  {"kPRV", KEY_PPAGE}, {"kNXT", KEY_NPAGE},
               {"kIC", KEY_IC},    {"kDC", KEY_DC}};
  std::vector<ModifiedKeyName> names;
  for (const auto& key : kKeys) {
    for (int number = kXtermShift; number <= kXtermMostModifiers; ++number) {
      std::string suffix = number == kXtermShift ? "" : std::to_string(number);
      names.push_back({key.name + suffix,
                       TermKey{true, static_cast<uint32_t>(key.code), *XtermModifiers(number)}});
    }
  }
  return names;
}

std::optional<TermKey> KeyOfEscapeSequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != 0x1B || (bytes[1] != '[' && bytes[1] != 'O')) {
    return std::nullopt;
  }
  return DecodeKeySequence(bytes.substr(1));
}

bool EscapeReader::Take(const TermKey& key) {
  const bool character = !key.function_key;
  switch (state_) {
    case State::kFirst:
      if (character && (key.code == '[' || key.code == 'O' || key.code == ']' || key.code == 'P')) {
        sequence_ = static_cast<char>(key.code);
        state_ = key.code == '[' || key.code == 'O' ? State::kSequence : State::kString;
        return true;
      }
      if (key.function_key && key.code == KEY_RESIZE) return Finish({TermKey{false, 0x1B, 0}, ""});
      return Finish(
          {TermKey{key.function_key, key.code, static_cast<uint16_t>(key.modifiers | KC_ALT)}, ""});
    case State::kSequence:
      if (key.function_key) return Finish({key, ""});  // the sequence broke off
      if (key.code > 0xFF || sequence_.size() > kLongestSequence) return Finish({});
      sequence_ += static_cast<char>(key.code);
      return SequenceGoesOn();
    case State::kString:
      ++string_keys_;
      if (character && key.code == 0x07) return Finish({});
      if (character && key.code == 0x1B) {
        state_ = State::kStringEscape;
        return true;
      }
      return string_keys_ < kLongestString || Finish({});
    case State::kStringEscape:
      return Finish({});
  }
  return Finish({});
}

// True while the sequence in sequence_ wants more; otherwise finishes with what it made.
bool EscapeReader::SequenceGoesOn() {
  const char last = sequence_.back();
  if (sequence_[0] == 'O') return Finish({DecodeKeySequence(sequence_), ""});
  if (sequence_.compare(0, 2, "[M") == 0) {  // the older mouse form: three bytes follow
    return sequence_.size() < 5 || Finish({std::nullopt, sequence_.substr(1)});
  }
  if (last < 0x40 || last > 0x7E) return true;  // parameters go on up to a final character
  if (sequence_[1] == '<') return Finish({std::nullopt, sequence_.substr(1)});
  return Finish({DecodeKeySequence(sequence_), ""});
}

void EscapeReader::End() {
  if (state_ == State::kFirst) {
    Finish({TermKey{false, 0x1B, 0}, ""});
  } else if (sequence_.size() == 1 && string_keys_ == 0) {
    Finish({TermKey{false, static_cast<uint32_t>(sequence_[0]), KC_ALT}, ""});
  } else {
    Finish({});
  }
}

bool EscapeReader::Finish(Outcome outcome) {
  outcome_ = std::move(outcome);
  return false;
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

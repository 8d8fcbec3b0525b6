// SDL keyboard events as the platform's keyboard messages.
#include "screens/window/key_translator.h"

#include <os2.h>

#include "screens/cp437.h"

namespace screens {
namespace {

// True while a modifier is held that makes keys commands rather than text: Ctrl, or Alt
// other than AltGr.
bool Commanding(uint16_t mod) {
  return (mod & KMOD_CTRL) || ((mod & KMOD_ALT) && !(mod & KMOD_MODE));
}

// The KC_SHIFT, KC_CTRL and KC_ALT flags of SDL's modifiers.
uint16_t ModifierFlags(uint16_t mod) {
  uint16_t flags = 0;
  if (mod & KMOD_SHIFT) flags |= KC_SHIFT;
  if (mod & KMOD_CTRL) flags |= KC_CTRL;
  if (mod & KMOD_ALT) flags |= KC_ALT;
  return flags;
}

// The platform's virtual key of an SDL key, 0 for a key that only types a character. The
// keypad's digits are cursor keys while Num Lock is off.
uint16_t VirtualKeyOf(SDL_Keycode sym, uint16_t mod) {
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (sym - SDLK_F1));
  if (!(mod & KMOD_NUM)) {
    switch (sym) {
      case SDLK_KP_0: return VK_INSERT;
      case SDLK_KP_PERIOD: return VK_DELETE;
      case SDLK_KP_1: return VK_END;
      case SDLK_KP_2: return VK_DOWN;
      case SDLK_KP_3: return VK_PAGEDOWN;
      case SDLK_KP_4: return VK_LEFT;
      case SDLK_KP_6: return VK_RIGHT;
      case SDLK_KP_7: return VK_HOME;
      case SDLK_KP_8: return VK_UP;
      case SDLK_KP_9: return VK_PAGEUP;
      default: break;
    }
  }
  switch (sym) {
    case SDLK_BACKSPACE: return VK_BACKSPACE;
    case SDLK_TAB: return (mod & KMOD_SHIFT) ? VK_BACKTAB : VK_TAB;
    case SDLK_RETURN: return VK_NEWLINE;
    case SDLK_KP_ENTER: return VK_ENTER;
    case SDLK_ESCAPE: return VK_ESC;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PAGEUP;
    case SDLK_PAGEDOWN: return VK_PAGEDOWN;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PRINTSCREEN: return VK_PRINTSCRN;
    case SDLK_SYSREQ: return VK_SYSRQ;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_SCROLLLOCK: return VK_SCRLLOCK;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_CAPSLOCK: return VK_CAPSLOCK;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CTRL;
    case SDLK_LALT: case SDLK_RALT: return VK_ALT;
    case SDLK_MODE: return VK_ALTGRAF;
    default: return 0;
  }
}

// The character that a virtual key also carries (Tab, Backspace, Enter, Escape, Space); 0
// for the others.
uint8_t CharacterOfVirtualKey(uint16_t vk) {
  switch (vk) {
    case VK_BACKSPACE: return 0x08;
    case VK_TAB: return 0x09;
    case VK_NEWLINE: case VK_ENTER: return 0x0D;
    case VK_ESC: return 0x1B;
    case VK_SPACE: return 0x20;
    default: return 0;
  }
}

// The character an SDL key stands for, unshifted (a letter key's is lower case); 0 for a key
// that types none.
char32_t CharacterOfKey(SDL_Keycode sym) {
  if (!(sym & SDLK_SCANCODE_MASK)) return (sym >= 0x20 && sym != 0x7F) ? sym : 0;
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return U'1' + (sym - SDLK_KP_1);
  switch (sym) {
    case SDLK_KP_0: return U'0';
    case SDLK_KP_PERIOD: return U'.';
    case SDLK_KP_DIVIDE: return U'/';
    case SDLK_KP_MULTIPLY: return U'*';
    case SDLK_KP_MINUS: return U'-';
    case SDLK_KP_PLUS: return U'+';
    case SDLK_KP_EQUALS: return U'=';
    default: return 0;
  }
}

// The code points of UTF-8 text; malformed bytes are skipped.
std::vector<char32_t> DecodeUtf8(const char* text) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    char32_t cp = extra ? (*p & (0x3F >> extra)) : *p;
    if (*p >= 0x80 && *p < 0xC0) {
      ++p;
      continue;
    }
    ++p;
    bool whole = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        whole = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (whole) out.push_back(cp);
  }
  return out;
}

// The code page 437 byte of a typed character; 0 when code page 437 has none.
uint8_t TypedByte(char32_t code_point) {
  const int byte = UnicodeToCp437(code_point);
  return byte < 0 ? 0 : static_cast<uint8_t>(byte);
}

}  // namespace

std::optional<KeyInput> KeyTranslator::KeyDown(const SDL_KeyboardEvent& event) {
  mod_ = event.keysym.mod;
  const SDL_Scancode scancode = event.keysym.scancode;
  const bool repeat = event.repeat != 0;
  if (!repeat) alone_ = held_before_focus_[scancode] ? SDL_SCANCODE_UNKNOWN : scancode;
  held_before_focus_[scancode] = false;
  text_key_.reset();
  pressed_[scancode] = KeyInput{};

  const uint16_t vk = VirtualKeyOf(event.keysym.sym, mod_);
  const char32_t character = CharacterOfKey(event.keysym.sym);
  if ((vk == 0 || vk == VK_SPACE) && character && !Commanding(mod_)) {
    text_key_ = TextKey{scancode, vk, repeat};
    return std::nullopt;
  }

  KeyInput key;
  key.flags = ModifierFlags(mod_) | (repeat ? KC_PREVDOWN : 0);
  if (vk) {
    key.flags |= KC_VIRTUALKEY;
    key.vk = vk;
    if (uint8_t ch = CharacterOfVirtualKey(vk)) {
      key.flags |= KC_CHAR;
      key.ch = ch;
    }
  } else {
    uint8_t ch = TypedByte(character);
    if (!ch) return std::nullopt;
    key.flags |= KC_CHAR;
    key.ch = ch;
  }
  pressed_[scancode] = key;
  return key;
}

std::optional<KeyInput> KeyTranslator::KeyUp(const SDL_KeyboardEvent& event) {
  mod_ = event.keysym.mod;
  const SDL_Scancode scancode = event.keysym.scancode;
  KeyInput key = pressed_[scancode];
  pressed_[scancode] = KeyInput{};
  const bool alone = alone_ == scancode;
  alone_ = SDL_SCANCODE_UNKNOWN;
  if (!(key.flags & (KC_CHAR | KC_VIRTUALKEY))) return std::nullopt;
  key.flags = (key.flags & (KC_CHAR | KC_VIRTUALKEY)) | ModifierFlags(mod_) | KC_KEYUP |
              KC_PREVDOWN | (alone ? KC_LONEKEY : 0);
  key.repeat = 1;
  return key;
}

std::vector<KeyInput> KeyTranslator::Text(const char* utf8) {
  std::vector<KeyInput> out;
  if (Commanding(mod_)) return out;
  for (char32_t code_point : DecodeUtf8(utf8)) {
    KeyInput key;
    key.ch = TypedByte(code_point);
    if (!key.ch) continue;
    key.flags = KC_CHAR | ModifierFlags(mod_);
    if (text_key_) {
      if (text_key_->repeat) key.flags |= KC_PREVDOWN;
      if (text_key_->vk) {
        key.flags |= KC_VIRTUALKEY;
        key.vk = text_key_->vk;
      }
      pressed_[text_key_->scancode] = key;
      text_key_.reset();
    }
    out.push_back(key);
  }
  return out;
}

}  // namespace screens

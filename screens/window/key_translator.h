// How the window screen turns SDL's keyboard events into the platform's keyboard messages.
//
// Every key press makes one message, from the key itself or, for a key that types text,
// from the text it types; every release makes a key-up message (KC_KEYUP|KC_PREVDOWN, with
// the character and virtual key of its press). A held key's repeats carry KC_PREVDOWN.
// A key released with no other key or mouse button pressed since it went down, and with the
// window keeping the keyboard meanwhile, carries KC_LONEKEY on its key-up (Alt alone
// toggles the menu bar so; Alt+Tab to or from another window does not).
//
// Ctrl+letter and Alt+letter are KC_CHAR with KC_CTRL or KC_ALT and the letter as typed
// without Shift (Ctrl+I is 'i', not Tab; Ctrl+H is 'h', not Backspace). Text typed while
// Ctrl or Alt is held is ignored; AltGr (SDL's mode key) is no Alt, so the characters it
// types arrive. Characters outside code page 437 are dropped. F10 is plain VK_F10.
#ifndef QUANDREL_SCREENS_WINDOW_KEY_TRANSLATOR_H
#define QUANDREL_SCREENS_WINDOW_KEY_TRANSLATOR_H

#include <SDL.h>

#include <array>
#include <optional>
#include <vector>

#include "screens/screen.h"

namespace screens {

class KeyTranslator {
 public:
  // The message of a key press or repeat; none for a key whose text follows, or a key the
  // platform has no name for.
  std::optional<KeyInput> KeyDown(const SDL_KeyboardEvent& event);

  // The key-up message of a released key; none when its press made no message.
  std::optional<KeyInput> KeyUp(const SDL_KeyboardEvent& event);

  // One character message per code page 437 character of the UTF-8 text; none while Ctrl
  // or Alt is held.
  std::vector<KeyInput> Text(const char* utf8);

  // SDL will report this key as pressed because it was held when the window gained the
  // keyboard: its press is no lone key.
  void HeldBeforeFocus(SDL_Scancode scancode) { held_before_focus_[scancode] = true; }

  // Something other than a key happened (a mouse button went down, the window gained or
  // is losing the keyboard): the key held is no longer pressed alone.
  void Interrupt() { alone_ = SDL_SCANCODE_UNKNOWN; }

 private:
  // The press whose text has not arrived yet.
  struct TextKey {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    uint16_t vk = 0;
    bool repeat = false;
  };

  uint16_t mod_ = 0;                             // SDL modifiers of the last key event
  SDL_Scancode alone_ = SDL_SCANCODE_UNKNOWN;    // the key pressed last, while alone
  std::optional<TextKey> text_key_;
  std::array<KeyInput, SDL_NUM_SCANCODES> pressed_{};  // the press message of each key
  std::array<bool, SDL_NUM_SCANCODES> held_before_focus_{};
};

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_KEY_TRANSLATOR_H

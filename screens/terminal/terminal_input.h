// Turning what a terminal sends into the platform's input: keys and mouse reports.
//
// Curses reads the bytes in keypad mode: a key it knows from the terminal description
// comes as a function-key code (KEY_UP, KEY_F(1) ...), anything else as a character. The
// Alt key reaches a program as an ESC sent just before the key, which the reader folds
// into the key (TermKey::alt). Some keys are the bytes of Ctrl+letters (Tab is Ctrl+I,
// Backspace may be Ctrl+H, Enter is Ctrl+M): those keep the letter in
// KeyInput::ctrl_letter so that an accelerator for the Ctrl+letter still matches.
#ifndef QUANDREL_SCREENS_TERMINAL_TERMINAL_INPUT_H
#define QUANDREL_SCREENS_TERMINAL_TERMINAL_INPUT_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "screens/screen.h"

namespace screens {

// One key as curses read it.
struct TermKey {
  bool function_key = false;  // code is a curses function-key code, else a character
  uint32_t code = 0;          // the function-key code, or the character (Unicode)
  bool alt = false;           // an ESC came just before it
};

// The keystroke for a key; nothing for a key the platform has no name for (an unknown
// function key, a character outside code page 437).
std::optional<KeyInput> DecodeTermKey(const TermKey& key);

// The mouse event of an xterm mouse report, given as the bytes after ESC [: "<" then
// button;column;row and M (press, motion) or m (release) in the SGR form, or "M" then
// three bytes (button, column, row, each + 32, the column and row counted from 1) in the
// older form. *held is the button that is down (0 none); it is kept up to date here, as
// the older form does not say which button was released. Nothing for a report that is
// malformed (in the SGR form, also one with a number of more than 4 characters) or of a
// button or wheel the platform has no name for.
std::optional<MouseInput> DecodeMouseReport(std::string_view report, int* held);

}  // namespace screens

#endif  // QUANDREL_SCREENS_TERMINAL_TERMINAL_INPUT_H

// Turning what a terminal sends into the platform's input: keys and mouse reports.
//
// Curses reads the bytes in keypad mode: a key it knows from the terminal description
// comes as a function-key code (KEY_UP, KEY_F(1) ...; a cursor key with Shift, Ctrl or Alt
// as a code of its own, found through the key's terminfo name: ModifiedKeyNames; a
// function key with them as one of F13-F63, whose terminfo string says which key it is:
// KeyOfEscapeSequence), anything else as a character. The Alt key reaches a program as an ESC sent just before the key,
// which EscapeReader folds into the key. After an ESC also come the escape sequences that
// the terminal description does not name (xterm's cursor keys with modifiers, Home and End
// in the forms of other terminals, mouse reports), and strings a terminal would take
// (ESC ], ESC P), which are read whole and dropped. Some keys are the bytes of Ctrl+letters
// (Tab is Ctrl+I, Backspace may be Ctrl+H, Enter is Ctrl+M): those keep the letter in
// KeyInput::ctrl_letter so that an accelerator for the Ctrl+letter still matches.
#ifndef QUANDREL_SCREENS_TERMINAL_TERMINAL_INPUT_H
#define QUANDREL_SCREENS_TERMINAL_TERMINAL_INPUT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/screen.h"

namespace screens {

// One key as curses read it.
struct TermKey {
  bool function_key = false;  // code is a curses function-key code, else a character
  uint32_t code = 0;          // the function-key code, or the character (Unicode)
  uint16_t modifiers = 0;     // KC_SHIFT, KC_CTRL, KC_ALT held with it (Alt: an ESC came first)
};

// The keystroke for a key, with its modifiers; nothing for a key the platform has no name
// for (an unknown function key, a character outside code page 437).
std::optional<KeyInput> DecodeTermKey(const TermKey& key);

// A terminfo name of a cursor or editing key with modifiers, and the key it stands for.
struct ModifiedKeyName {
  std::string name;  // "kLFT5"
  TermKey key;       // the function key without modifiers, and them (KEY_LEFT, KC_CTRL)
};

// The names of Up, Down, Left, Right, Home, End, Page Up, Page Down, Insert and Delete
// with Shift (kUP, kDN, kLFT, kRIT, kHOM, kEND, kPRV, kNXT, kIC, kDC) and with the other
// modifiers, xterm's number after the name (kLFT3 Alt ... kLFT8 Shift+Alt+Ctrl).
std::vector<ModifiedKeyName> ModifiedKeyNames();

// The key a whole escape sequence stands for, ESC included, in the forms EscapeReader
// reads ("\033[1;3S" is F4 with Alt); nothing for bytes that are no key's sequence.
std::optional<TermKey> KeyOfEscapeSequence(std::string_view bytes);

// Reads what follows an ESC, one key at a time, and says what it made:
//   nothing more within the Escape delay         the Escape key
//   [, O, ] or P and then nothing                Alt with that character
//   any other key                                Alt with that key
//   [ or O and a sequence of a key               the key: the arrows, Home, End, Page Up,
//                                                Page Down, Insert, Delete, F1-F12, with
//                                                xterm's modifier (ESC [ 1 ; 5 D is Ctrl+
//                                                Left); Home and End also as [1~ [7~ [H OH
//                                                and [4~ [8~ [F OF
//   [ and a mouse report                         the report, for DecodeMouseReport
//   ] or P and a string                          nothing: the string is read up to BEL,
//                                                ESC and one more key (ST is ESC \), or
//                                                4096 keys
//   [ or O and anything else                     nothing (a function key within it is
//                                                the key, the sequence is dropped)
class EscapeReader {
 public:
  // What the keys after the ESC made: a key, a mouse report, or neither.
  struct Outcome {
    std::optional<TermKey> key;
    std::string mouse_report;  // the bytes after ESC [, empty when there is none
  };

  // Takes the next key; true while the sequence goes on and wants more.
  bool Take(const TermKey& key);
  // Nothing more came within the Escape delay (or at once, after the ESC itself).
  void End();
  // What the keys made, once Take has returned false or End has been called.
  const Outcome& outcome() const { return outcome_; }

 private:
  enum class State { kFirst, kSequence, kString, kStringEscape };
  bool SequenceGoesOn();
  // Ends the reading with what it made; false, for Take to return.
  bool Finish(Outcome outcome);

  State state_ = State::kFirst;
  std::string sequence_;  // the introducer and what followed it
  size_t string_keys_ = 0;
  Outcome outcome_;
};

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

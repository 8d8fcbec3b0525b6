// A setting of a host or of the system configuration, declared once beside the code that
// owns it: the environment variable that holds it, the option that stands for it on the
// command line, its help, its values and its check. The configuration reads the command
// line from these declarations and checks every variable with them before the platform
// starts a driver or a screen; the platform itself names no setting. A setting may need
// another one given with it, and may be checked against another one's value.
//
// An empty value, like an unset variable, means the setting's default: it is never
// checked. Every field is a constant, so that a declaration is made at compile time
// (constinit) and no code runs before main to make it.
#ifndef QUANDREL_OS2_BOOT_SETTING_H
#define QUANDREL_OS2_BOOT_SETTING_H

#include <string>
#include <string_view>
#include <vector>

namespace os2 {

struct Setting {
  const char* variable;      // the environment variable: "KESTRIN"
  const char* option;        // the long option that stands for it, without "--": "source"
  char letter;               // its short option, or 0
  const char* value_name;    // what the help calls its value: "SOURCE"; nullptr for a switch
  const char* switch_value;  // the value a switch sets ("1"); nullptr when the option takes one
  const char* help;          // what it does, for --help: "read memory from SOURCE"
  // The values it takes, in words, for --help and for a refusal: "a whole number from 1 to 8".
  std::string (*values)();
  // True when a value (never empty) is well-formed; false with what is wanted of it in
  // *wanted, words that follow "must be": values(), or more precise ones.
  bool (*check)(std::string_view value, std::string* wanted);
  // A setting that must be given whenever this one is; nullptr for none.
  const Setting* needs;
  // A setting whose value this one's must go with, and the check: true when value (never
  // empty) goes with other, that setting's value ("" when it is unset, for its default);
  // false with what is wrong in *problem, words that follow the setting's names. nullptr
  // for none.
  const Setting* against;
  bool (*agrees)(std::string_view value, std::string_view other, std::string* problem);
};

// Choices in words: "a", "a or b", "a, b or c".
std::string SettingChoices(const std::vector<std::string>& choices);

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_SETTING_H

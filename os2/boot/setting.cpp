// Words for the values of settings.
#include "os2/boot/setting.h"

namespace os2 {

std::string SettingChoices(const std::vector<std::string>& choices) {
  std::string words;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) words += i + 1 == choices.size() ? " or " : ", ";
    words += choices[i];
  }
  return words;
}

}  // namespace os2

// A resource script read into resources: the statements that the program's script uses,
// and the #include, #define, #ifdef, #ifndef and #endif lines of it and its headers.
//
//   CODEPAGE cp                                 code page of the resources that follow
//   POINTER id "file"                           a pointer/icon file in the platform's format
//   MENU id BEGIN items END
//     MENUITEM "text", id [, style [, attr]]    style added to MIS_TEXT
//     SUBMENU "text", id [, style [, attr]] BEGIN items END   style added to MIS_TEXT|MIS_SUBMENU
//   ACCELTABLE id BEGIN entries END
//     "c" | key, cmd {, CHAR|VIRTUALKEY|SCANCODE|SHIFT|CONTROL|ALT|LONEKEY|SYSCOMMAND|HELP}
//   DLGTEMPLATE id BEGIN
//     DIALOG "title", id, x, y, cx, cy [, style [, fcf]] BEGIN controls END
//   END
//     CONTROL "text", id, x, y, cx, cy, class [, style]
//     CTEXT | LTEXT | ENTRYFIELD | PUSHBUTTON | DEFPUSHBUTTON "text", id, x, y, cx, cy [, style]
//     ICON icon-id, id, x, y, cx, cy [, style]
//
// Values are expressions: numbers, names (the platform's constants, or #defines) joined by
// '|', each with an optional leading '-'. A control's style is added to its statement's
// default style; DIALOG and CONTROL have none. Files named by #include and POINTER are
// looked for beside the file that names them, then in the include directories.
#ifndef QUANDREL_TOOLS_RC_SCRIPT_H
#define QUANDREL_TOOLS_RC_SCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/rc/diagnostic.h"

namespace rc {

enum class ResourceKind { kPointer, kMenu, kAccelTable, kDialog };

struct MenuItem {
  uint16_t style = 0;
  uint16_t attribute = 0;
  uint16_t id = 0;
  std::string text;
  std::vector<MenuItem> submenu;  // the pull-down of a MIS_SUBMENU item
};

struct Accelerator {
  uint16_t fs = 0;
  uint16_t key = 0;
  uint16_t cmd = 0;
};

// One window of a dialog: the frame first, then the controls in template order.
struct DialogItem {
  uint16_t wc = 0;  // low word of the preregistered class
  uint16_t id = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
  uint32_t style = 0;
  uint32_t frame_flags = 0;
  std::string text;
  uint16_t icon_id = 0;  // ICON: the pointer resource shown
};

struct Resource {
  ResourceKind kind;
  uint16_t id = 0;
  uint16_t codepage = 0;  // 0 before any CODEPAGE statement
  Place place;            // where the statement starts
  std::vector<uint8_t> pointer;
  std::vector<MenuItem> menu;
  std::vector<Accelerator> accelerators;
  std::vector<DialogItem> dialog;
};

// Reads the script and everything it includes; throws CompileError at the first fault.
std::vector<Resource> ReadScript(const std::string& path,
                                 const std::vector<std::string>& include_dirs);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_SCRIPT_H

// Resources as the window manager loads them: menus, accelerator tables, dialog templates
// and pointers, found by module, type and id. The resource compiler (tools/rc) writes
// these tables from a resource script; linking its output into a program binds them to
// module 0, the program's own module, as linking a resource file does on the platform.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_RESOURCE_H
#define QUANDREL_OS2_PMWIN_PRIVATE_RESOURCE_H

#include <os2.h>

#include <cstddef>

namespace os2 {

// Resource types, with the platform's values.
enum : USHORT {
  RT_POINTER = 1,
  RT_BITMAP = 2,
  RT_MENU = 3,
  RT_DIALOG = 4,
  RT_STRING = 5,
  RT_ACCELTABLE = 8,
};

struct MenuTemplate;

// One item of a menu: MIS_* style, MIA_* attributes, id, text (tab separates the key
// hint, ~ marks the mnemonic; empty for a separator) and, for MIS_SUBMENU, its pull-down.
struct MenuItemTemplate {
  USHORT style;
  USHORT attribute;
  USHORT id;
  const char* text;
  const MenuTemplate* submenu;
};

struct MenuTemplate {
  USHORT codepage;
  const MenuItemTemplate* items;
  USHORT count;
};

// One accelerator: AF_* flags, the key (a character or a VK_* code) and the command id.
struct AccelTemplate {
  USHORT fs;
  USHORT key;
  USHORT cmd;
};

struct AccelTableTemplate {
  USHORT codepage;
  const AccelTemplate* entries;
  USHORT count;
};

// One window of a dialog template. wc is the low word of a preregistered class
// (WC_FRAME 1, WC_BUTTON 3, WC_STATIC 5, WC_ENTRYFIELD 6). Position and size are in
// dialog units, relative to the parent's lower-left corner. For an SS_ICON static,
// icon_id names the pointer resource and text is empty.
struct DlgItemTemplate {
  USHORT wc;
  USHORT id;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  ULONG style;
  ULONG frame_flags;  // FCF_* for a WC_FRAME item, 0 otherwise
  const char* text;
  USHORT icon_id;
};

// A dialog template: the frame window first, then its children in template order (which
// is the tab order).
struct DialogTemplate {
  USHORT codepage;
  const DlgItemTemplate* items;
  USHORT count;
};

// A pointer (icon) in the platform's binary pointer format.
struct PointerTemplate {
  const BYTE* data;
  size_t size;
};

struct ResourceEntry {
  USHORT type;
  USHORT id;
  const void* data;  // MenuTemplate, AccelTableTemplate, DialogTemplate or PointerTemplate
};

struct ResourceTable {
  const ResourceEntry* entries;
  size_t count;
};

// Binds a table of resources to a module handle (0: the program's own).
void RegisterResources(HMODULE module, const ResourceTable* table);

// The resource of a module by type and id, or nullptr.
const void* FindResource(HMODULE module, USHORT type, USHORT id);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_RESOURCE_H

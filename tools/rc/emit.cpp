// Turns compiled resources into C++ tables.
#include "tools/rc/emit.h"

#include <cstdio>
#include <sstream>

namespace rc {
namespace {

// A C++ string literal holding exactly the given bytes; every byte outside printable
// ASCII is a three-digit octal escape, so no escape runs into the next character.
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

// The value as 0x hex digits.
std::string Hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", value);
  return buf;
}

class Emitter {
 public:
  // The whole file.
  std::string Run(const std::vector<Resource>& resources, const std::string& script) {
    out_ << "// Resources compiled by tools/rc from " << script << ". Generated: do not edit.\n"
         << "#include \"resource.h\"\n\n"
         << "namespace {\n\nusing namespace os2;\n\n";
    std::vector<std::string> entries;
    for (const Resource& r : resources) entries.push_back(Entry(r));
    out_ << "const ResourceEntry kEntries[] = {\n";
    for (const std::string& e : entries) out_ << "    " << e << ",\n";
    out_ << "};\n\n"
         << "const ResourceTable kTable = {kEntries, " << entries.size() << "};\n\n"
         << "// Binds the table to module 0, the program's own, before main runs.\n"
         << "struct Registrar {\n"
         << "  Registrar() { RegisterResources(0, &kTable); }\n"
         << "} registrar;\n\n"
         << "}  // namespace\n";
    return out_.str();
  }

 private:
  // Writes one resource's tables and answers its ResourceEntry initializer.
  std::string Entry(const Resource& r) {
    std::string id = std::to_string(r.id);
    switch (r.kind) {
      case ResourceKind::kPointer:
        return "{RT_POINTER, " + id + ", &" + Pointer(r) + "}";
      case ResourceKind::kMenu:
        return "{RT_MENU, " + id + ", &" + Menu(r.menu, r.codepage) + "}";
      case ResourceKind::kAccelTable:
        return "{RT_ACCELTABLE, " + id + ", &" + AccelTable(r) + "}";
      case ResourceKind::kDialog:
        break;
    }
    return "{RT_DIALOG, " + id + ", &" + Dialog(r) + "}";
  }

  // A fresh name for the next table.
  std::string NewName(const char* prefix) { return prefix + std::to_string(count_++); }

  // Writes the bytes of a pointer file and its PointerTemplate.
  std::string Pointer(const Resource& r) {
    std::string name = NewName("pointer");
    out_ << "const BYTE " << name << "_bytes[] = {";
    for (size_t i = 0; i < r.pointer.size(); ++i) {
      out_ << (i % 16 == 0 ? "\n    " : " ") << Hex(r.pointer[i]) << ",";
    }
    out_ << "\n};\n"
         << "const PointerTemplate " << name << " = {" << name << "_bytes, sizeof " << name
         << "_bytes};\n\n";
    return name;
  }

  // Writes a menu after the pull-downs it refers to.
  std::string Menu(const std::vector<MenuItem>& items, uint16_t codepage) {
    std::vector<std::string> submenus;
    for (const MenuItem& item : items) {
      submenus.push_back(item.submenu.empty() ? "" : Menu(item.submenu, codepage));
    }
    std::string name = NewName("menu");
    out_ << "const MenuItemTemplate " << name << "_items[] = {\n";
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& item = items[i];
      out_ << "    {" << Hex(item.style) << ", " << Hex(item.attribute) << ", " << item.id << ", "
           << Literal(item.text) << ", " << (submenus[i].empty() ? "nullptr" : "&" + submenus[i])
           << "},\n";
    }
    out_ << "};\n"
         << "const MenuTemplate " << name << " = {" << codepage << ", " << name << "_items, "
         << items.size() << "};\n\n";
    return name;
  }

  // Writes an accelerator table in its order.
  std::string AccelTable(const Resource& r) {
    std::string name = NewName("accel");
    out_ << "const AccelTemplate " << name << "_entries[] = {\n";
    for (const Accelerator& a : r.accelerators) {
      out_ << "    {" << Hex(a.fs) << ", " << Hex(a.key) << ", " << a.cmd << "},\n";
    }
    out_ << "};\n"
         << "const AccelTableTemplate " << name << " = {" << r.codepage << ", " << name
         << "_entries, " << r.accelerators.size() << "};\n\n";
    return name;
  }

  // Writes a dialog's windows, the frame first.
  std::string Dialog(const Resource& r) {
    std::string name = NewName("dialog");
    out_ << "const DlgItemTemplate " << name << "_items[] = {\n";
    for (const DialogItem& d : r.dialog) {
      out_ << "    {" << d.wc << ", " << d.id << ", " << d.x << ", " << d.y << ", " << d.cx << ", "
           << d.cy << ", " << Hex(d.style) << ", " << Hex(d.frame_flags) << ", "
           << Literal(d.text) << ", " << d.icon_id << "},\n";
    }
    out_ << "};\n"
         << "const DialogTemplate " << name << " = {" << r.codepage << ", " << name << "_items, "
         << r.dialog.size() << "};\n\n";
    return name;
  }

  std::ostringstream out_;
  int count_ = 0;
};

}  // namespace

std::string EmitCpp(const std::vector<Resource>& resources, const std::string& script) {
  return Emitter().Run(resources, script);
}

}  // namespace rc

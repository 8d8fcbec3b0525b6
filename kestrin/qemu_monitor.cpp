// Field readers for "info registers" and "gva2gpa".
#include "kestrin/qemu_monitor.h"

#include <cctype>

namespace kestrin {
namespace {

// Reads the hexadecimal number at text[at], after any blanks, up to the end of the word.
// False when there is none, when it runs into other characters, or when it has more than
// 16 digits.
bool ReadHex(const std::string& text, size_t at, uint64_t* value) {
  while (at < text.size() && text[at] == ' ') ++at;
  uint64_t v = 0;
  size_t count = 0;
  for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at, ++count) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (count == 0 || count > 16) return false;
  if (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) return false;
  *value = v;
  return true;
}

// Reads the number after the field name that starts a word of the text ("GDT=").
bool HexField(const std::string& text, const std::string& name, uint64_t* value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
    return ReadHex(text, at + name.size(), value);
  }
  return false;
}

}  // namespace

bool ParseCpuTables(const std::string& text, CpuTables* tables) {
  constexpr uint64_t kEferLma = uint64_t{1} << 10;
  CpuTables read;
  PagingRegisters& r = read.registers;
  uint64_t efer = 0;
  if (!HexField(text, "GDT=", &read.gdt_base) || !HexField(text, "IDT=", &read.idt_base) ||
      !HexField(text, "CR0=", &r.cr0) || !HexField(text, "CR3=", &r.cr3) ||
      !HexField(text, "CR4=", &r.cr4)) {
    return false;
  }
  if (text.find("EFER=") != std::string::npos && !HexField(text, "EFER=", &efer)) return false;
  r.long_mode = (efer & kEferLma) != 0;
  read.paging = (r.cr0 & 0x80000000u) != 0;
  *tables = read;
  return true;
}

bool ParseGuestPhysical(const std::string& text, uint64_t* physical) {
  const std::string prefix = "gpa: 0x";
  return text.rfind(prefix, 0) == 0 && ReadHex(text, prefix.size(), physical);
}

}  // namespace kestrin

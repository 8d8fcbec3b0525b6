// Field readers for "info registers" and "gva2gpa".
#include "kestrin/qemu_monitor.h"

#include <cctype>

namespace kestrin {
namespace {

// Reads the hexadecimal number at text[*at], after any blanks, up to the end of the word,
// and leaves *at past it. False when there is none, when it runs into other characters,
// or when it has more than 16 digits.
bool ReadHex(const std::string& text, size_t* at, uint64_t* value) {
  size_t i = *at;
  while (i < text.size() && text[i] == ' ') ++i;
  uint64_t v = 0;
  size_t count = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++count) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (count == 0 || count > 16) return false;
  if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return false;
  *value = v;
  *at = i;
  return true;
}

// Where the value of the field whose name starts a word of the text ("GDT=") begins;
// npos when the text has no such field.
size_t FieldValueAt(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
    return at + name.size();
  }
  return std::string::npos;
}

// Reads the number after the field name that starts a word of the text ("GDT=").
bool HexField(const std::string& text, const std::string& name, uint64_t* value) {
  size_t at = FieldValueAt(text, name);
  return at != std::string::npos && ReadHex(text, &at, value);
}

// Reads the base and the limit after the table register's name that starts a word of the
// text ("GDT=     000f6c00 00000037"). False when either is missing or the limit passes 32
// bits.
bool TableField(const std::string& text, const std::string& name, uint64_t* base,
                uint32_t* limit) {
  size_t at = FieldValueAt(text, name);
  uint64_t value = 0;
  if (at == std::string::npos || !ReadHex(text, &at, base) || !ReadHex(text, &at, &value) ||
      value > UINT32_MAX) {
    return false;
  }
  *limit = static_cast<uint32_t>(value);
  return true;
}

// Reads the segment register line whose name starts a word of the text ("TR ="): the
// selector, base, limit and flags; *segment stays empty when the text has no such line.
// False when the line is there but its fields are not.
bool SegmentField(const std::string& text, const std::string& name,
                  std::optional<SystemSegment>* segment) {
  size_t at = FieldValueAt(text, name);
  if (at == std::string::npos) return true;
  uint64_t selector = 0, base = 0, limit = 0, flags = 0;
  if (!ReadHex(text, &at, &selector) || !ReadHex(text, &at, &base) ||
      !ReadHex(text, &at, &limit) || !ReadHex(text, &at, &flags) || selector > UINT16_MAX ||
      limit > UINT32_MAX) {
    return false;
  }
  *segment = SystemSegment{static_cast<uint16_t>(selector), base, static_cast<uint32_t>(limit)};
  return true;
}

}  // namespace

bool ParseCpuTables(const std::string& text, CpuTables* tables) {
  constexpr uint64_t kEferLma = uint64_t{1} << 10;
  CpuTables read;
  PagingRegisters& r = read.registers;
  uint64_t efer = 0;
  if (!TableField(text, "GDT=", &read.gdt_base, &read.gdt_limit) ||
      !TableField(text, "IDT=", &read.idt_base, &read.idt_limit) ||
      !HexField(text, "CR0=", &r.cr0) || !HexField(text, "CR3=", &r.cr3) ||
      !HexField(text, "CR4=", &r.cr4)) {
    return false;
  }
  if (text.find("EFER=") != std::string::npos && !HexField(text, "EFER=", &efer)) return false;
  if (!SegmentField(text, "TR =", &read.tr) || !SegmentField(text, "LDT=", &read.ldtr)) {
    return false;
  }
  r.long_mode = (efer & kEferLma) != 0;
  read.paging = (r.cr0 & 0x80000000u) != 0;
  *tables = read;
  return true;
}

CpuState StateOf(const CpuTables& tables) {
  return {tables.registers, true,         tables.gdt_base, tables.gdt_limit, tables.idt_base,
          tables.idt_limit, tables.tr, tables.ldtr};
}

bool ParseGuestPhysical(const std::string& text, uint64_t* physical) {
  const std::string prefix = "gpa: 0x";
  size_t at = prefix.size();
  return text.rfind(prefix, 0) == 0 && ReadHex(text, &at, physical);
}

}  // namespace kestrin

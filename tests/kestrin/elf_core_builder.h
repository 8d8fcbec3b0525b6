// Builds ELF core files in memory for the tests: a whole machine's dump of given
// segments and notes in either class, QEMU's CPU state notes, and the files the parser
// refuses, each with what its line says it is.
#ifndef QUANDREL_TESTS_KESTRIN_ELF_CORE_BUILDER_H
#define QUANDREL_TESTS_KESTRIN_ELF_CORE_BUILDER_H

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kestrin/elf_core.h"
#include "kestrin_test.h"

namespace kestrin_test {

using kestrin::CoreCpuState;

inline constexpr char kAccepted[] =
    "; core: takes an ELF core file of a whole machine (QEMU dump-guest-memory, virsh dump "
    "--memory-only, kdump's /proc/vmcore, makedumpfile -E)";

// One program header of a test core and the bytes it points to.
struct Part {
  uint32_t type = PT_LOAD;
  uint64_t paddr = 0;
  uint64_t memsz = 0;
  std::vector<uint8_t> bytes;
};

// What a test core is made of.
struct CoreLayout {
  bool elf64 = true;
  uint16_t machine = EM_X86_64;
  uint16_t type = ET_CORE;
  bool extended_count = false;  // e_phnum PN_XNUM, the count in section header 0
  std::vector<Part> parts;
};

// A built core: its bytes and where each part's bytes are.
struct Built {
  std::vector<uint8_t> file;
  std::vector<uint64_t> offsets;
};

// Lays out a core of one class: the ELF header, section header 0 when the count is
// extended, the program headers, then each part's bytes at a multiple of 8.
template <typename Ehdr, typename Phdr, typename Shdr>
Built BuildClass(const CoreLayout& layout) {
  Ehdr e = {};
  std::memcpy(e.e_ident, ELFMAG, SELFMAG);
  e.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  e.e_ident[EI_DATA] = ELFDATA2LSB;
  e.e_ident[EI_VERSION] = EV_CURRENT;
  e.e_type = layout.type;
  e.e_machine = layout.machine;
  e.e_version = EV_CURRENT;
  e.e_ehsize = sizeof(Ehdr);
  e.e_phentsize = sizeof(Phdr);
  e.e_phnum = layout.extended_count ? PN_XNUM : static_cast<uint16_t>(layout.parts.size());
  e.e_phoff = sizeof(Ehdr) + (layout.extended_count ? sizeof(Shdr) : 0);
  if (layout.extended_count) {
    e.e_shoff = sizeof(Ehdr);
    e.e_shentsize = sizeof(Shdr);
  }
  Built built;
  uint64_t at = e.e_phoff + layout.parts.size() * sizeof(Phdr);
  std::vector<Phdr> headers;
  for (const Part& part : layout.parts) {
    at = (at + 7) & ~uint64_t{7};
    Phdr h = {};
    h.p_type = part.type;
    h.p_offset = at;
    h.p_vaddr = 0xDEAD0000;  // never used
    h.p_paddr = part.paddr;
    h.p_filesz = part.bytes.size();
    h.p_memsz = part.memsz;
    headers.push_back(h);
    built.offsets.push_back(at);
    at += part.bytes.size();
  }
  built.file.assign(at, 0);
  std::memcpy(built.file.data(), &e, sizeof(e));
  if (layout.extended_count) {
    Shdr s = {};
    s.sh_info = static_cast<uint32_t>(layout.parts.size());
    std::memcpy(built.file.data() + e.e_shoff, &s, sizeof(s));
  }
  for (size_t i = 0; i < headers.size(); ++i) {
    std::memcpy(built.file.data() + e.e_phoff + i * sizeof(Phdr), &headers[i], sizeof(Phdr));
    const std::vector<uint8_t>& bytes = layout.parts[i].bytes;
    if (!bytes.empty())
      std::memcpy(built.file.data() + built.offsets[i], bytes.data(), bytes.size());
  }
  return built;
}

inline Built Build(const CoreLayout& layout) {
  return layout.elf64 ? BuildClass<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(layout)
                    : BuildClass<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(layout);
}

// Writes value at offset of file.
template <typename T>
void Poke(std::vector<uint8_t>* file, size_t offset, T value) {
  std::memcpy(file->data() + offset, &value, sizeof(value));
}

// A note: its header, its name with a NUL, its descriptor, each padded to 4 bytes.
inline std::vector<uint8_t> Note(const std::string& name, uint32_t type,
                                 const std::vector<uint8_t>& desc) {
  size_t name_bytes = (name.size() + 1 + 3) & ~size_t{3};
  std::vector<uint8_t> note(12 + name_bytes + ((desc.size() + 3) & ~size_t{3}), 0);
  Poke(&note, 0, static_cast<uint32_t>(name.size() + 1));
  Poke(&note, 4, static_cast<uint32_t>(desc.size()));
  Poke(&note, 8, type);
  std::memcpy(note.data() + 12, name.data(), name.size());
  if (!desc.empty()) std::memcpy(note.data() + 12 + name_bytes, desc.data(), desc.size());
  return note;
}

// The byte strings one after another.
inline std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// QEMU's CPU state as it writes it, for building notes.
struct QemuSegment {
  uint32_t selector, limit, flags, pad;
  uint64_t base;
};
struct QemuCpuState {
  uint32_t version, size;
  uint64_t general[18];  // rax to r15, rip, rflags
  QemuSegment cs, ds, es, fs, gs, ss, ldt, tr, gdt, idt;
  uint64_t cr[5];
  uint64_t kernel_gs_base;
};
static_assert(sizeof(QemuCpuState) == 440);

// A QEMU note's descriptor of desc_bytes for a CPU in state cpu; the other registers hold
// values unlike any of cpu's.
inline std::vector<uint8_t> QemuState(const CoreCpuState& cpu, uint32_t version = 1,
                                      size_t desc_bytes = sizeof(QemuCpuState)) {
  QemuCpuState s;
  std::memset(&s, 0xA5, sizeof(s));
  s.version = version;
  s.size = static_cast<uint32_t>(desc_bytes);
  s.gdt = {0, cpu.gdt_limit, 0, 0, cpu.gdt_base};
  s.idt = {0, cpu.idt_limit, 0, 0, cpu.idt_base};
  s.tr = {cpu.tr.selector, cpu.tr.limit, 0x8B00, 0, cpu.tr.base};
  s.ldt = {cpu.ldtr.selector, cpu.ldtr.limit, 0x8200, 0, cpu.ldtr.base};
  s.cr[0] = cpu.cr0;
  s.cr[3] = cpu.cr3;
  s.cr[4] = cpu.cr4;
  std::vector<uint8_t> desc(desc_bytes, 0);
  std::memcpy(desc.data(), &s, std::min(desc_bytes, sizeof(s)));
  return desc;
}

// A CORE note of the kind every machine dump holds, one per CPU.
inline std::vector<uint8_t> PrStatus() {
  return Note("CORE", NT_PRSTATUS, std::vector<uint8_t>(336, 0));
}

// The notes of a dump of two CPUs as QEMU writes them: each CPU's CORE note, then its QEMU
// note of state first, then second.
inline std::vector<uint8_t> TwoCpuNotes(const CoreCpuState& first, const CoreCpuState& second) {
  return Joined({PrStatus(), Note("QEMU", 0, QemuState(first)), PrStatus(),
                 Note("QEMU", 0, QemuState(second))});
}

// A core with one load and one note segment, for the refusals to spoil.
inline CoreLayout Plain(bool elf64 = true) {
  CoreLayout layout{elf64};
  layout.parts = {{PT_NOTE, 0, 0, Joined({PrStatus()})}, {PT_LOAD, 0, 0x2000, Pattern(0x2000, 1)}};
  return layout;
}

// The offset in an ELF64 test core of the field at field_offset of program header i.
inline size_t Phdr64Field(size_t i, size_t field_offset) {
  return sizeof(Elf64_Ehdr) + i * sizeof(Elf64_Phdr) + field_offset;
}

// A number as the refusal lines write it.
inline std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

struct Refusal {
  const char* name;
  std::vector<uint8_t> file;
  std::string what;
};

// Each refused file and what its line says it is.
inline std::vector<Refusal> Refusals() {
  std::vector<Refusal> rows;
  auto text = [](const std::string& s, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), s.data(), std::min(s.size(), size));
    return bytes;
  };
  auto plain = [](auto change) {
    std::vector<uint8_t> file = Build(Plain()).file;
    change(&file);
    return file;
  };
  rows.push_back({"empty", {}, "not an ELF file"});
  rows.push_back({"text", text("hello, world\n", 13), "not an ELF file"});
  rows.push_back({"compressed kdump", text("KDUMP   ", 4096),
                  "a compressed kdump file in makedumpfile's format, not an ELF core"});
  rows.push_back({"flattened kdump", text(std::string("makedumpfile\0", 13), 4096),
                  "a kdump file in makedumpfile's flattened format, not an ELF core"});
  rows.push_back({"diskdump", text("DISKDUMP", 4096), "a diskdump file, not an ELF core"});
  rows.push_back({"magic only", text(ELFMAG, 4), "an ELF file cut short in its header"});
  for (bool elf64 : {false, true}) {
    std::vector<uint8_t> header = Build(Plain(elf64)).file;
    header.resize(40);
    rows.push_back({elf64 ? "ELF64 cut in its header" : "ELF32 cut in its header", header,
                    "an ELF file cut short in its header"});
  }
  rows.push_back({"unknown class", plain([](auto* f) { (*f)[EI_CLASS] = 3; }),
                  "an ELF file of an unknown class (3)"});
  rows.push_back(
      {"big-endian", plain([](auto* f) { (*f)[EI_DATA] = ELFDATA2MSB; }), "a big-endian ELF file"});
  rows.push_back({"unknown byte order", plain([](auto* f) { (*f)[EI_DATA] = 0; }),
                  "an ELF file of an unknown byte order (0)"});
  struct {
    uint16_t type;
    const char* what;
  } types[] = {{ET_EXEC, "an ELF executable, not a core dump"},
               {ET_DYN, "an ELF shared library or executable, not a core dump"},
               {ET_REL, "an ELF object file, not a core dump"},
               {0xFE00, "an ELF file of type 0xfe00, not a core dump"}};
  for (const auto& t : types) {
    CoreLayout layout = Plain();
    layout.type = t.type;
    rows.push_back({t.what, Build(layout).file, t.what});
  }
  CoreLayout arm = Plain();
  arm.machine = EM_AARCH64;
  rows.push_back(
      {"arm", Build(arm).file, "an ELF core dump of a machine that is not x86 (e_machine 183)"});
  rows.push_back({"ELF64 with ELF32 program headers", plain([](auto* f) {
                    Poke<uint16_t>(f, offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf32_Phdr));
                  }),
                  "an ELF core with program headers of 32 bytes, not the 56 of its class"});
  std::vector<uint8_t> elf32 = Build(Plain(false)).file;
  Poke<uint16_t>(&elf32, offsetof(Elf32_Ehdr, e_phentsize), sizeof(Elf64_Phdr));
  rows.push_back({"ELF32 with ELF64 program headers", elf32,
                  "an ELF core with program headers of 56 bytes, not the 32 of its class"});
  rows.push_back({"program headers past the end",
                  plain([](auto* f) { Poke<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum), 200); }),
                  "an ELF core whose program headers run past the end of the file"});
  rows.push_back({"program headers at an offset past the end", plain([](auto* f) {
                    Poke<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX - 8);
                  }),
                  "an ELF core whose program headers run past the end of the file"});
  const std::string no_count =
      "an ELF core whose count of program headers, in section header 0, is past the end of "
      "the file";
  rows.push_back({"extended count without section headers",
                  plain([](auto* f) { Poke<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum), PN_XNUM); }),
                  no_count});
  CoreLayout extended = Plain();
  extended.extended_count = true;
  std::vector<uint8_t> huge_count = Build(extended).file;
  Poke<uint32_t>(&huge_count, sizeof(Elf64_Ehdr) + offsetof(Elf64_Shdr, sh_info), UINT32_MAX);
  rows.push_back({"an extended count far past the end of the file", huge_count,
                  "an ELF core whose program headers run past the end of the file"});
  rows.push_back({"extended count with section header 0 past the end", plain([](auto* f) {
                    Poke<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum), PN_XNUM);
                    Poke<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), f->size() - 8);
                  }),
                  no_count});
  rows.push_back({"more file bytes than memory bytes", plain([](auto* f) {
                    Poke<uint64_t>(f, Phdr64Field(1, offsetof(Elf64_Phdr, p_memsz)), 0x1FFF);
                  }),
                  "an ELF core whose segment in program header 1 has more bytes in the file than "
                  "in memory"});
  rows.push_back({"a segment past the top of the address space", plain([](auto* f) {
                    Poke<uint64_t>(f, Phdr64Field(1, offsetof(Elf64_Phdr, p_paddr)),
                                   UINT64_MAX - 0x1FFE);
                  }),
                  "an ELF core whose segment in program header 1 runs past the top of the 64-bit "
                  "address space"});
  Built whole = Build(Plain());
  std::vector<uint8_t> cut(whole.file.begin(), whole.file.end() - 1);
  rows.push_back({"segment data past the end", cut,
                  "an ELF core whose segment in program header 1 is cut short: its 0x2000 bytes "
                  "at " +
                      Hex(whole.offsets[1]) + " run past the end of the file (" + Hex(cut.size()) +
                      " bytes)"});
  rows.push_back({"a segment's offset wraps", plain([](auto* f) {
                    Poke<uint64_t>(f, Phdr64Field(1, offsetof(Elf64_Phdr, p_offset)),
                                   UINT64_MAX - 0xFFF);
                  }),
                  "an ELF core whose segment in program header 1 is cut short: its 0x2000 bytes "
                  "at 0xfffffffffffff000 run past the end of the file (" +
                      Hex(whole.file.size()) + " bytes)"});
  rows.push_back({"notes past the end", plain([](auto* f) {
                    Poke<uint64_t>(f, Phdr64Field(0, offsetof(Elf64_Phdr, p_offset)),
                                   f->size() - 8);
                  }),
                  "an ELF core whose notes in program header 0 run past the end of the file"});
  CoreLayout long_note = Plain();
  long_note.parts[0].bytes = Note("CORE", NT_PRSTATUS, Pattern(100, 1));
  long_note.parts[0].bytes.resize(60);
  rows.push_back({"a note past its segment", Build(long_note).file,
                  "an ELF core with a note that runs past the end of its note segment"});
  struct {
    const char* name;
    uint32_t type;
  } process_notes[] = {{"NT_PRPSINFO", NT_PRPSINFO}, {"NT_AUXV", NT_AUXV}, {"NT_FILE", NT_FILE}};
  for (const auto& n : process_notes) {
    CoreLayout process = Plain();
    process.parts.push_back({PT_NOTE, 0, 0, Joined({Note("CORE", n.type, Pattern(64, 2))})});
    rows.push_back(
        {n.name, Build(process).file, "the core dump of a process, not of a whole machine"});
  }
  return rows;
}

}  // namespace kestrin_test

#endif  // QUANDREL_TESTS_KESTRIN_ELF_CORE_BUILDER_H

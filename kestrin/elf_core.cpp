// An ELF core dump of a whole x86 machine: its headers, segments and notes.
#include "kestrin/elf_core.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kestrin {
namespace {

// The file's fields are little-endian and are loaded as the host's integers.
static_assert(std::endian::native == std::endian::little);

constexpr std::string_view kAccepted =
    "core: takes an ELF core file of a whole machine (QEMU dump-guest-memory, virsh dump "
    "--memory-only, kdump's /proc/vmcore, makedumpfile -E)";

// Program headers and notes are read this many bytes at a time.
constexpr size_t kBlockBytes = 0x10000;
// The most bytes that the note segments of a core hold together, each segment counted
// once: far more than the notes of the largest machine need (about 1 KB a CPU).
constexpr uint64_t kMostNoteBytes = uint64_t{64} << 20;

// QEMU's CPU state note: one per CPU, named "QEMU", of type 0, after the CORE notes of all
// CPUs, in the first CPU's order. Its descriptor, little-endian, begins with the state
// below; later versions of QEMU add kernel_gs_base (u64) after CR4 without changing the
// version, and the size tells whether it is there.
constexpr uint32_t kCpuStateVersion = 1;

// A segment register in the note. The GDT's and IDT's records hold only the limit and the
// base; QEMU writes the selector of the others, TR's and LDTR's too, in 32 bits.
struct QemuSegment {
  uint32_t selector;
  uint32_t limit;
  uint32_t flags;
  uint32_t pad;
  uint64_t base;
};

// The part of the note's descriptor that is read, up to and with CR4.
struct QemuCpuState {
  uint32_t version;
  uint32_t size;  // of the whole state in bytes
  uint64_t general[16];  // rax rbx rcx rdx rsi rdi rsp rbp r8 to r15
  uint64_t rip;
  uint64_t rflags;
  QemuSegment cs, ds, es, fs, gs, ss, ldt, tr, gdt, idt;
  uint64_t cr[5];
};

// The layout as QEMU writes it (target/i386/arch_dump.c), independent of this compiler.
static_assert(sizeof(QemuSegment) == 24);
static_assert(offsetof(QemuCpuState, general) == 8);
static_assert(offsetof(QemuCpuState, cs) == 152);
static_assert(offsetof(QemuCpuState, gdt) == 152 + 8 * 24);
static_assert(offsetof(QemuCpuState, idt) == 152 + 9 * 24);
static_assert(offsetof(QemuCpuState, cr) == 392);
static_assert(sizeof(QemuCpuState) == 432);
static_assert(std::is_trivially_copyable_v<QemuCpuState>);

// The header fields that both classes have, widened.
struct FileHeader {
  uint16_t type = 0;
  uint16_t machine = 0;
  uint64_t phoff = 0;
  uint64_t shoff = 0;
  uint16_t phentsize = 0;
  uint32_t phnum = 0;
};

// The program-header fields that both classes have, widened.
struct ProgramHeader {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t paddr = 0;
  uint64_t filesz = 0;
  uint64_t memsz = 0;
};

// Fails a parse with the line that says what the file is and what is accepted.
bool Refuse(std::string* why, std::string_view what) {
  *why = std::string(what) + "; " + std::string(kAccepted);
  return false;
}

// True when length bytes at offset lie inside a file of size bytes.
bool Within(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Reads length bytes at offset when all of them lie inside the file.
bool ReadWithin(const ByteReader& file, uint64_t offset, void* out, size_t length) {
  return Within(file.size(), offset, length) && file.Read(offset, out, length);
}

// A part of the file read a block at a time, for bytes asked for at increasing offsets:
// each block is read once, and what a block holds is handed out without a copy.
class BlockReader {
 public:
  // Reads from the bytes of file before end, which lie inside it.
  BlockReader(const ByteReader& file, uint64_t end) : file_(file), end_(end) {}
  // The n bytes at offset (n at most kBlockBytes, all of them before end): from the block
  // in memory when it holds them, else from the block read anew from offset on; nullptr
  // when the file cannot give that block.
  const uint8_t* At(uint64_t offset, size_t n) {
    if (offset < block_at_ || offset + n > block_at_ + block_bytes_) {
      block_bytes_ = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, end_ - offset));
      block_.resize(kBlockBytes);
      if (!file_.Read(offset, block_.data(), block_bytes_)) {
        block_bytes_ = 0;
        return nullptr;
      }
      block_at_ = offset;
    }
    return block_.data() + (offset - block_at_);
  }

 private:
  const ByteReader& file_;
  uint64_t end_;
  std::vector<uint8_t> block_;
  uint64_t block_at_ = 0;
  size_t block_bytes_ = 0;
};

// A number as the refusal lines write it.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// What a file is when its first bytes, head, are the signature of a dump format that is
// not ELF, or empty when they are not.
std::string_view OtherDumpFormat(std::string_view head) {
  if (head.starts_with("KDUMP   ")) return "a compressed kdump file in makedumpfile's format";
  if (head.starts_with("DISKDUMP")) return "a diskdump file";
  if (head.starts_with(std::string_view("makedumpfile\0", 13))) {
    return "a kdump file in makedumpfile's flattened format";
  }
  return {};
}

// What a file of ELF type type is, when it is not a core.
std::string DescribeType(uint16_t type) {
  switch (type) {
    case ET_REL:
      return "an ELF object file, not a core dump";
    case ET_EXEC:
      return "an ELF executable, not a core dump";
    case ET_DYN:
      return "an ELF shared library or executable, not a core dump";
    default:
      return "an ELF file of type " + Hex(type) + ", not a core dump";
  }
}

// The fields of an ELF header of class Ehdr at the start of the file; false when the file
// is too short to hold one.
template <typename Ehdr>
bool ReadFileHeader(const ByteReader& file, FileHeader* header) {
  Ehdr e;
  if (!ReadWithin(file, 0, &e, sizeof(e))) return false;
  *header = {e.e_type, e.e_machine, e.e_phoff, e.e_shoff, e.e_phentsize, e.e_phnum};
  return true;
}

// The count of program headers that section header 0 of class Shdr holds, for PN_XNUM;
// false when there is no section header 0 in the file.
template <typename Shdr>
bool ReadExtendedCount(const ByteReader& file, const FileHeader& header, uint32_t* count) {
  Shdr s;
  if (header.shoff == 0 || !ReadWithin(file, header.shoff, &s, sizeof(s))) return false;
  *count = s.sh_info;
  return true;
}

// The program header of class Phdr at p.
template <typename Phdr>
ProgramHeader LoadProgramHeader(const uint8_t* p) {
  Phdr h;
  std::memcpy(&h, p, sizeof(h));
  return {h.p_type, h.p_offset, h.p_paddr, h.p_filesz, h.p_memsz};
}

// The selector, base and limit of a segment register of the note.
SystemSegment SegmentOf(const QemuSegment& segment) {
  return {static_cast<uint16_t>(segment.selector), segment.base, segment.limit};
}

// The CPU state of a QEMU note whose descriptor begins with state, when it is of the
// version known here.
std::optional<CoreCpuState> DecodeCpuState(const QemuCpuState& state) {
  if (state.version != kCpuStateVersion) return std::nullopt;
  CoreCpuState cpu;
  cpu.gdt_base = state.gdt.base;
  cpu.gdt_limit = state.gdt.limit;
  cpu.idt_base = state.idt.base;
  cpu.idt_limit = state.idt.limit;
  cpu.cr0 = state.cr[0];
  cpu.cr3 = state.cr[3];
  cpu.cr4 = state.cr[4];
  cpu.tr = SegmentOf(state.tr);
  cpu.ldtr = SegmentOf(state.ldt);
  return cpu;
}

// True for the notes that only a process's core holds.
bool IsProcessNote(std::string_view name, uint32_t type) {
  return name == "CORE" && (type == NT_PRPSINFO || type == NT_AUXV || type == NT_FILE);
}

// Reads the notes of one PT_NOTE segment (length bytes at offset, inside the file) up to
// the first empty one: adds each CPU state to core's, and refuses a process's core or a
// note that runs past the segment. Fewer bytes than a note header are passed over.
bool ReadNotes(const ByteReader& file, uint64_t offset, uint64_t length, ElfCore* core,
               std::string* why) {
  constexpr uint64_t kNoteHeaderBytes = 12;
  auto align4 = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  auto unreadable = [&] {
    return Refuse(why, "an ELF core that cannot be read to the end of its notes");
  };
  BlockReader notes(file, offset + length);
  uint64_t at = 0;
  while (length - at >= kNoteHeaderBytes) {
    uint32_t word[3];
    const uint8_t* header = notes.At(offset + at, sizeof(word));
    if (!header) return unreadable();
    std::memcpy(word, header, sizeof(word));
    const uint32_t namesz = word[0], descsz = word[1], type = word[2];
    if (namesz == 0 && descsz == 0) return true;
    uint64_t name_at = at + kNoteHeaderBytes;
    uint64_t desc_at = name_at + align4(namesz);
    uint64_t next = desc_at + align4(descsz);
    if (next > length) {
      return Refuse(why, "an ELF core with a note that runs past the end of its note segment");
    }
    std::string_view name;
    if (namesz > 0 && namesz <= 16) {  // longer names are none that this parser looks for
      const uint8_t* name_bytes = notes.At(offset + name_at, namesz);
      if (!name_bytes) return unreadable();
      name = std::string_view(reinterpret_cast<const char*>(name_bytes), namesz);
      name = name.substr(0, name.find_last_not_of('\0') + 1);
    }
    if (IsProcessNote(name, type)) {
      return Refuse(why, "the core dump of a process, not of a whole machine");
    }
    if (name == "QEMU" && descsz >= sizeof(QemuCpuState)) {
      const uint8_t* desc = notes.At(offset + desc_at, sizeof(QemuCpuState));
      if (!desc) return unreadable();
      QemuCpuState state;
      std::memcpy(&state, desc, sizeof(state));
      if (std::optional<CoreCpuState> cpu = DecodeCpuState(state)) core->cpus.push_back(*cpu);
    }
    at = next;
  }
  return true;
}

// Checks a PT_LOAD and adds it to core's segments; refuses one that cannot be shown.
bool AddLoad(const ProgramHeader& h, size_t index, uint64_t file_size, ElfCore* core,
             std::string* why) {
  auto segment = [index] {
    return "an ELF core whose segment in program header " + std::to_string(index);
  };
  if (h.filesz > h.memsz) {
    return Refuse(why, segment() + " has more bytes in the file than in memory");
  }
  if (h.memsz > UINT64_MAX - h.paddr) {
    return Refuse(why, segment() + " runs past the top of the 64-bit address space");
  }
  if (!Within(file_size, h.offset, h.filesz)) {
    return Refuse(why, segment() + " is cut short: its " + Hex(h.filesz) + " bytes at " +
                           Hex(h.offset) + " run past the end of the file (" + Hex(file_size) +
                           " bytes)");
  }
  if (!core->segments.empty()) {
    SpacePiece& last = core->segments.back();
    if (last.file_bytes == last.memory_bytes && last.address + last.memory_bytes == h.paddr &&
        last.file_offset + last.file_bytes == h.offset) {
      last.memory_bytes += h.memsz;
      last.file_bytes += h.filesz;
      return true;
    }
  }
  core->segments.push_back({h.paddr, h.memsz, h.offset, h.filesz});
  return true;
}

// Parses a file whose ELF identification was accepted, of the class that Ehdr, Phdr and
// Shdr describe.
template <typename Ehdr, typename Phdr, typename Shdr>
bool ParseClass(const ByteReader& file, ElfCore* core, std::string* why) {
  FileHeader header;
  if (!ReadFileHeader<Ehdr>(file, &header)) {
    return Refuse(why, "an ELF file cut short in its header");
  }
  if (header.type != ET_CORE) return Refuse(why, DescribeType(header.type));
  if (header.machine != EM_386 && header.machine != EM_X86_64) {
    return Refuse(why, "an ELF core dump of a machine that is not x86 (e_machine " +
                           std::to_string(header.machine) + ")");
  }
  core->machine = header.machine;
  uint32_t count = header.phnum;
  if (header.phnum == PN_XNUM && !ReadExtendedCount<Shdr>(file, header, &count)) {
    return Refuse(why,
                  "an ELF core whose count of program headers, in section header 0, is "
                  "past the end of the file");
  }
  if (count == 0) return true;
  if (header.phentsize != sizeof(Phdr)) {
    return Refuse(why, "an ELF core with program headers of " + std::to_string(header.phentsize) +
                           " bytes, not the " + std::to_string(sizeof(Phdr)) + " of its class");
  }
  uint64_t table_bytes = uint64_t{count} * sizeof(Phdr);
  if (!Within(file.size(), header.phoff, table_bytes)) {
    return Refuse(why, "an ELF core whose program headers run past the end of the file");
  }
  BlockReader table(file, header.phoff + table_bytes);
  std::set<std::pair<uint64_t, uint64_t>> notes_read;  // offset and size of each
  uint64_t note_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = table.At(header.phoff + i * sizeof(Phdr), sizeof(Phdr));
    if (!entry) {
      return Refuse(why, "an ELF core that cannot be read to the end of its program headers");
    }
    ProgramHeader h = LoadProgramHeader<Phdr>(entry);
    if (h.type == PT_LOAD && !AddLoad(h, i, file.size(), core, why)) return false;
    if (h.type != PT_NOTE) continue;
    if (!Within(file.size(), h.offset, h.filesz)) {
      return Refuse(why, "an ELF core whose notes in program header " + std::to_string(i) +
                             " run past the end of the file");
    }
    if (!notes_read.insert({h.offset, h.filesz}).second) continue;
    note_bytes += h.filesz;
    if (note_bytes > kMostNoteBytes) {
      return Refuse(why, "an ELF core whose notes, up to program header " + std::to_string(i) +
                             ", take more than 64 MB");
    }
    if (!ReadNotes(file, h.offset, h.filesz, core, why)) return false;
  }
  return true;
}

}  // namespace

bool SpanReader::Read(uint64_t offset, void* out, size_t length) const {
  if (!Within(bytes_.size(), offset, length)) return false;
  if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
  return true;
}

bool ElfCore::long_mode() const { return machine == EM_X86_64; }

bool ParseElfCore(const ByteReader& file, ElfCore* core, std::string* why) {
  uint8_t ident[EI_NIDENT] = {};
  size_t have = static_cast<size_t>(std::min<uint64_t>(file.size(), sizeof(ident)));
  if (!file.Read(0, ident, have)) return Refuse(why, "an ELF core that cannot be read");
  std::string_view head(reinterpret_cast<const char*>(ident), have);
  if (std::string_view other = OtherDumpFormat(head); !other.empty()) {
    return Refuse(why, std::string(other) + ", not an ELF core");
  }
  if (!head.starts_with(std::string_view(ELFMAG, SELFMAG))) return Refuse(why, "not an ELF file");
  if (have < sizeof(ident)) return Refuse(why, "an ELF file cut short in its header");
  if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
    return Refuse(why, "an ELF file of an unknown class (" + std::to_string(ident[EI_CLASS]) + ")");
  }
  if (ident[EI_DATA] == ELFDATA2MSB) return Refuse(why, "a big-endian ELF file");
  if (ident[EI_DATA] != ELFDATA2LSB) {
    return Refuse(why,
                  "an ELF file of an unknown byte order (" + std::to_string(ident[EI_DATA]) + ")");
  }
  ElfCore parsed;
  parsed.elf64 = ident[EI_CLASS] == ELFCLASS64;
  bool accepted = parsed.elf64 ? ParseClass<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file, &parsed, why)
                               : ParseClass<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file, &parsed, why);
  if (accepted) *core = std::move(parsed);
  return accepted;
}

bool ReadPhysical(const PieceMap& map, const ByteReader& file, uint64_t phys, void* out,
                  size_t length) {
  auto* bytes = static_cast<uint8_t*>(out);
  while (length > 0) {
    const Extent* extent = map.At(phys);
    if (!extent) return false;
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, extent->end() - phys));
    if (extent->kind == Extent::Kind::kZeros) {
      std::memset(bytes, 0, n);
    } else if (!ReadWithin(file, extent->file_offset + (phys - extent->start), bytes, n)) {
      return false;
    }
    bytes += n;
    phys += n;
    length -= n;
  }
  return true;
}

}  // namespace kestrin

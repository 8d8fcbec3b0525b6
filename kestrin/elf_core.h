// An ELF core dump of a whole x86 machine, as QEMU's dump-guest-memory (paging false or
// true), libvirt's virsh dump --memory-only and kdump (/proc/vmcore copied, or
// makedumpfile -E) write it: its memory segments and, when it has them, its CPUs' states.
//
// Accepted: ELF32 or ELF64, little-endian, e_type ET_CORE, e_machine EM_386 or EM_X86_64
// in either class (QEMU writes ELF64 with EM_386 for a guest not in long mode).
// e_phnum PN_XNUM takes the count of program headers from section header 0's sh_info.
// Refused, with one line saying what the file is and what is accepted: anything else,
// including a process's core (a CORE note NT_PRPSINFO, NT_AUXV or NT_FILE), makedumpfile's
// compressed and flattened formats (and diskdump), a PT_LOAD with p_filesz above p_memsz
// or one whose p_paddr + p_memsz reaches 2^64, and program headers, notes (each note must
// end inside its PT_NOTE) or PT_LOAD data that run past the end of the file, and notes
// that take more than 64 MB. Only PT_LOAD and PT_NOTE program headers are looked at;
// p_vaddr is never used.
//
// The parser does no I/O of its own: it reads the file's headers and notes through a
// ByteReader (the bytes of a mapped file, or pread), 64 KB at a time at most, and never
// the segments' data, so a dump of any size is parsed without a copy and in memory of a
// bounded size beside its list of segments. Each note segment is read once however many
// program headers name it, up to its first empty note (zeros); the note segments may
// hold 64 MB together, and a core whose notes take more is refused.
#ifndef QUANDREL_KESTRIN_ELF_CORE_H
#define QUANDREL_KESTRIN_ELF_CORE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrin/address_space.h"
#include "kestrin/memory_source.h"

namespace kestrin {

// The bytes of a file, for the parser. Over a shared mapping of a file that may shrink, a
// read past the new end faults: such a caller reads with pread, or under its guard.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // The file's size in bytes.
  virtual uint64_t size() const = 0;
  // Copies length bytes from offset into out; false when the file cannot give them all.
  // Callers ask only for bytes below size().
  virtual bool Read(uint64_t offset, void* out, size_t length) const = 0;
};

// A reader over bytes in memory: a mapped file, or a test's buffer.
class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, void* out, size_t length) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// What a CPU's state note says (QEMU's and libvirt's dumps).
struct CoreCpuState {
  uint64_t gdt_base = 0;
  uint32_t gdt_limit = 0;
  uint64_t idt_base = 0;
  uint32_t idt_limit = 0;
  uint64_t cr0 = 0;
  uint64_t cr3 = 0;
  uint64_t cr4 = 0;
  SystemSegment tr;
  SystemSegment ldtr;

  bool operator==(const CoreCpuState&) const = default;
};

// What a core file holds.
struct ElfCore {
  bool elf64 = false;
  uint16_t machine = 0;  // EM_386 or EM_X86_64
  // The PT_LOAD segments in program-header order: p_paddr, p_memsz, p_offset, p_filesz.
  // A segment that follows the one before it both in the file and in memory (which has
  // no zeros past its file bytes) is joined to it, which shows the same space.
  std::vector<SpacePiece> segments;
  // The state of each CPU, in order: one for each note named "QEMU" of version 1 that is
  // long enough to reach CR4; none in a dump without one (kdump).
  std::vector<CoreCpuState> cpus;

  // True when the machine was in long mode (e_machine EM_X86_64; the note has no EFER).
  bool long_mode() const;
};

// Parses the core file that file reads; false with one line in *why when it is refused:
// what the file is, then what is accepted, e.g. "an ELF executable, not a core dump;
// core: takes an ELF core file of a whole machine (...)"; *core is then left as it was.
// The caller puts the setting before the line.
bool ParseElfCore(const ByteReader& file, ElfCore* core, std::string* why);

// Copies length bytes of physical memory at phys from the core file, as map resolves the
// file's segments; false when any of the bytes is in a hole or the file cannot give it.
bool ReadPhysical(const PieceMap& map, const ByteReader& file, uint64_t phys, void* out,
                  size_t length);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_ELF_CORE_H

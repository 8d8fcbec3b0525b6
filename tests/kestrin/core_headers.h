// The headers of an ELF64 core file of a machine not in long mode, laid out from a list of
// its PT_LOAD segments, for tests and benchmarks that write hostile cores of their own
// (segments out of the file's order, millions of them, in sparse files) without holding
// their bytes: the caller writes the headers and places the segments' bytes where they say.
// A whole core of spaced one-byte segments, bytes and all, is made here too.
#ifndef QUANDREL_TESTS_KESTRIN_CORE_HEADERS_H
#define QUANDREL_TESTS_KESTRIN_CORE_HEADERS_H

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrin_test {

// One PT_LOAD: bytes of the file from offset, shown from address (as many in memory).
struct CoreLoad {
  uint64_t address;
  uint64_t bytes;
  uint64_t offset;
};

// The bytes of the file before a core's segments may begin: the ELF header, section
// header 0, and count program headers.
inline uint64_t CoreHeaderBytes(size_t count) {
  return sizeof(Elf64_Ehdr) + sizeof(Elf64_Shdr) + count * sizeof(Elf64_Phdr);
}

// The ELF header, section header 0 (which counts the program headers when e_phnum cannot,
// and is zeros otherwise) and one PT_LOAD program header for each load: the first
// CoreHeaderBytes(loads.size()) bytes of the file.
inline std::vector<uint8_t> CoreHeaders(const std::vector<CoreLoad>& loads) {
  const bool extended = loads.size() >= PN_XNUM;
  Elf64_Ehdr e = {};
  std::memcpy(e.e_ident, ELFMAG, SELFMAG);
  e.e_ident[EI_CLASS] = ELFCLASS64;
  e.e_ident[EI_DATA] = ELFDATA2LSB;
  e.e_ident[EI_VERSION] = EV_CURRENT;
  e.e_type = ET_CORE;
  e.e_machine = EM_386;
  e.e_version = EV_CURRENT;
  e.e_ehsize = sizeof e;
  e.e_phentsize = sizeof(Elf64_Phdr);
  e.e_phnum = extended ? PN_XNUM : static_cast<uint16_t>(loads.size());
  e.e_shoff = extended ? sizeof e : 0;
  e.e_shentsize = sizeof(Elf64_Shdr);
  e.e_phoff = sizeof e + sizeof(Elf64_Shdr);
  std::vector<uint8_t> headers(CoreHeaderBytes(loads.size()), 0);
  std::memcpy(headers.data(), &e, sizeof e);
  Elf64_Shdr section = {};
  section.sh_info = extended ? static_cast<uint32_t>(loads.size()) : 0;
  std::memcpy(headers.data() + sizeof e, &section, sizeof section);
  for (size_t i = 0; i < loads.size(); ++i) {
    Elf64_Phdr h = {};
    h.p_type = PT_LOAD;
    h.p_offset = loads[i].offset;
    h.p_paddr = loads[i].address;
    h.p_filesz = h.p_memsz = loads[i].bytes;
    std::memcpy(headers.data() + e.e_phoff + i * sizeof h, &h, sizeof h);
  }
  return headers;
}

// A whole core file of count one-byte segments, each holding byte, at the addresses 0,
// apart, 2 * apart ...; their bytes follow one another in the file after the headers.
inline std::vector<uint8_t> SpacedBytesCore(size_t count, uint64_t apart, uint8_t byte) {
  const uint64_t data = CoreHeaderBytes(count);
  std::vector<CoreLoad> loads;
  loads.reserve(count);
  for (size_t i = 0; i < count; ++i) loads.push_back({i * apart, 1, data + i});
  std::vector<uint8_t> file = CoreHeaders(loads);
  file.resize(data + count, byte);
  return file;
}

// The core that a search takes seconds over on any machine (the end-to-end test and the
// benchmark of a search's progress and its Escape): one-byte segments of kSlowSearchByte
// kSlowSearchApart apart, so that every chunk a search maps holds one of them, none is
// skipped as a hole, and each costs the driver a window of its own; 128 GB of space.
inline constexpr size_t kSlowSearchSegments = 2000000;
inline constexpr uint64_t kSlowSearchApart = 0x10000;
inline constexpr uint8_t kSlowSearchByte = 0x5A;
inline std::vector<uint8_t> SlowSearchCore() {
  return SpacedBytesCore(kSlowSearchSegments, kSlowSearchApart, kSlowSearchByte);
}

}  // namespace kestrin_test

#endif  // QUANDREL_TESTS_KESTRIN_CORE_HEADERS_H

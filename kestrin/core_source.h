// A saved machine as a source: an ELF core file of a whole machine (elf_core.h), as
// QEMU's dump-guest-memory (paging false or true), virsh dump --memory-only and kdump
// write it.
//
// Each byte's physical address is its PT_LOAD's p_paddr plus its offset in the segment;
// where segments overlap the earlier program header wins; bytes in no segment are holes
// (0xFF); bytes between p_filesz and p_memsz read 0 and are zeros the source does not
// store (UnheldSpan tells of them). The space ends at the highest p_paddr + p_memsz,
// clipped at 2^52 (kSpaceEnd).
//
// The file is opened without waiting, must be a regular file, and is read once: its
// headers with pread, its bytes through read-only shared mappings of the parts of it that
// the segments hold, laid end to end in the file's order (file_image.h): no copy, no
// memory for the file's size, its holes or what lies between its segments, and at most
// kMostMappings mappings of it however many segments it has. Once open, the source keeps
// about 40 bytes a segment (its resolved space, address_space.h).
//
// The file is not followed, but a truncation is seen: the bytes it takes away read 0xFF
// from then on. Read through a mapping before the source knows, they are patched with a
// shared block of 0xFF that costs no memory (region_guard.h), and the first patch has the
// source ask the file's size, so that every later window past the cut is a hole, in
// whatever order the segments lie in the file. Once a tick (Update) the source asks the
// size too and, when the file shrank or was patched, maps the parts it still holds anew,
// which drops the patches. A host that cannot make a patch leaves the dump reading 0xFF
// until then; one that cannot map it anew is told in one line.
//
// The dump's CPUs are its CPU state notes (QEMU's), one for each CPU in order; long mode
// is the ELF machine's (the note has no EFER). The descriptor-table requests take the
// GDT and IDT registers of the CPU asked for and translate their linear bases with the
// page tables in the dump (page_walk.h; tables and the pages they map may lie above 4 GB),
// which are read with pread. A dump without such a note (kdump) has no processor state;
// it, or a base that does not translate, fails the request with ERROR_BAD_COMMAND.
#ifndef QUANDREL_KESTRIN_CORE_SOURCE_H
#define QUANDREL_KESTRIN_CORE_SOURCE_H

#include <memory>
#include <vector>
#include <string>

#include "kestrin/address_space.h"
#include "kestrin/elf_core.h"
#include "kestrin/file_image.h"
#include "kestrin/host_region.h"
#include "kestrin/memory_source.h"
#include "kestrin/report.h"

namespace kestrin {

class CoreSource final : public PieceSource {
 public:
  // The most mappings of the file that the source makes at once.
  static constexpr size_t kMostMappings = 256;

  // Opens, parses and maps the core file at path; nullptr with one line in *why when it
  // cannot (the parser's refusals after "KESTRIN: core:PATH: ").
  static std::unique_ptr<CoreSource> Open(const std::string& path, std::string* why);
  ~CoreSource() override;

  // Sees whether the file shrank or its mappings were patched, and maps it anew if so.
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  USHORT FindTable(DescriptorTable table, size_t cpu, uint64_t* address) override;
  // The number of CPU state notes; ERROR_BAD_COMMAND when there is none.
  USHORT CountCpus(size_t* count) override;
  USHORT ReadCpu(size_t cpu, CpuState* state) override;
  // The space's end rounded (address_space.h).
  uint64_t LastAddress() const override;
  // The pages of the image behind the segments' file bytes at those addresses: mapped
  // from the file or patched with the shared block, never private (unless the region is
  // spoiled, when it keeps them).
  void Release(uint64_t address, uint64_t length) override;

 protected:
  // The segments, with offsets in the image of the file (their file bytes are there).
  const PieceMap& Pieces() const override { return pieces_; }
  const BYTE* FileBase() const override { return region_->base(); }
  // The image's bytes before the first that a truncation took away.
  uint64_t FileHeldBytes() const override;

 private:
  class Reader;
  CoreSource(std::string path, int fd, uint64_t size, ElfCore core);
  bool MapImage(uint64_t held, std::string* why);
  void SeeCut() const;

  std::string path_;
  int fd_;
  // What is known of the file's end, taken in when it is asked for: its least size seen,
  // and the image's bytes before the first it lost.
  mutable uint64_t size_;
  FileImage image_;
  PieceMap pieces_;  // every segment, for the space and the page walks
  std::vector<CoreCpuState> cpus_;
  bool long_mode_;
  std::unique_ptr<Reader> reader_;  // pread over the image's offsets, for the page walks
  std::unique_ptr<HostRegion> region_;
  mutable uint64_t held_;
  ReportOnce report_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_CORE_SOURCE_H

// A saved machine as a source: an ELF core file of a whole machine (elf_core.h), as
// QEMU's dump-guest-memory (paging false or true), virsh dump --memory-only and kdump
// write it.
//
// Each byte's physical address is its PT_LOAD's p_paddr plus its offset in the segment;
// where segments overlap the earlier program header wins; bytes in no segment are holes
// (0xFF); bytes between p_filesz and p_memsz read 0. The space ends at the highest
// p_paddr + p_memsz, clipped at 4 GB.
//
// The file is opened without waiting, must be a regular file, and is read once: its
// headers with pread, its bytes through one read-only shared mapping of the whole file
// (no copy, and no memory for its size or its holes). It is not followed; bytes that a
// later truncation takes away read 0xFF (host_region.h).
//
// The descriptor-table requests take the GDT and IDT registers of the first CPU's state
// note (QEMU's) and translate their linear bases with the page tables in the dump
// (page_walk.h; tables may lie above 4 GB). A dump without such a note (kdump), or a
// base that does not translate to an address below 4 GB, fails the request with
// ERROR_BAD_COMMAND.
#ifndef QUANDREL_KESTRIN_CORE_SOURCE_H
#define QUANDREL_KESTRIN_CORE_SOURCE_H

#include <memory>
#include <string>

#include "kestrin/address_space.h"
#include "kestrin/elf_core.h"
#include "kestrin/host_region.h"
#include "kestrin/memory_source.h"

namespace kestrin {

class CoreSource final : public PieceSource {
 public:
  // Opens, parses and maps the core file at path; nullptr with one line in *why when it
  // cannot (the parser's refusals after "KESTRIN: core:PATH: ").
  static std::unique_ptr<CoreSource> Open(const std::string& path, std::string* why);
  ~CoreSource() override;

  // Nothing changes: the dump is read once.
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  USHORT FindTable(DescriptorTable table, ULONG* address) override;
  // The space's end rounded (address_space.h).
  ULONG LastAddress() const override;

 protected:
  // The segments below 4 GB, in the mapping of the whole file.
  const PieceMap& Pieces() const override { return shown_; }
  const BYTE* FileBase() const override { return region_->base(); }

 private:
  class Reader;
  CoreSource(int fd, uint64_t size, ElfCore core);

  int fd_;
  std::unique_ptr<Reader> reader_;  // pread over the file, for the page walks
  ElfCore core_;
  PieceMap shown_;  // the segments below 4 GB
  PieceMap all_;    // every segment, for the page walks
  std::unique_ptr<HostRegion> region_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_CORE_SOURCE_H

// A snapshot of a memory source written by the driver itself: an ELF core file that the
// core: source (core_source.h) reads back as the source read.
//
// The file is ELF64, ET_CORE, EM_X86_64, without notes (no processor state). It has one
// PT_LOAD for each run of addresses that the source holds, holes (bytes read 0xFF that
// the source does not hold) left out: p_paddr the run's first address, p_filesz =
// p_memsz its length, its data at a page-aligned p_offset. Zeros the source does not
// store (a dump's bytes past a segment's file bytes, a sparse file's holes) are left
// holes of the file too, so that they cost no disk; every other byte is copied. The plan
// (which runs, where in the file) is made at Begin from the source's runs alone, without
// reading its bytes; the bytes are then written in steps of a bounded size, each taking
// the source's bytes as they are at that step.
#ifndef QUANDREL_KESTRIN_CORE_WRITER_H
#define QUANDREL_KESTRIN_CORE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/memory_source.h"

namespace kestrin {

// A run of addresses that a source holds: bytes it stores, or zeros it does not.
struct HeldRun {
  uint64_t address = 0;
  uint64_t length = 0;
  bool zeros = false;

  bool operator==(const HeldRun&) const = default;
};

// The runs the source holds below end (at most kSpaceEnd), in order, each run of one kind
// as long as it goes, holes left out. A flat source's run of stored bytes stops where its
// tail of 0xFF (memory_source.h) begins.
std::vector<HeldRun> HeldRuns(const MemorySource& source, uint64_t end);

class CoreWriter {
 public:
  // Plans the core of the source's bytes below end and writes its headers to fd (a new,
  // empty file), which is made as long as the whole core once its last bytes are
  // written; false with the system's words in *why. The source must outlive the writer.
  bool Begin(const MemorySource* source, uint64_t end, int fd, std::string* why);
  // Writes at most budget_bytes more of the source's stored bytes, of one run: *written
  // gets the addresses written (for the driver to give back their memory; none once
  // finished). False with the system's words in *why when a write fails.
  bool Step(uint64_t budget_bytes, PhysRange* written, std::string* why);
  // True once every byte is written.
  bool finished() const { return next_ == copies_.size(); }
  // How many stored bytes are written, of how many.
  uint64_t done_bytes() const { return done_bytes_; }
  uint64_t total_bytes() const { return total_bytes_; }

 private:
  // A run of stored bytes to copy, and where in the file.
  struct Copy {
    uint64_t address;
    uint64_t length;
    uint64_t file_offset;
  };

  bool Finish();

  const MemorySource* source_ = nullptr;
  int fd_ = -1;
  uint64_t file_bytes_ = 0;  // the length of the whole core
  std::vector<Copy> copies_;
  size_t next_ = 0;         // the copy being written
  uint64_t next_done_ = 0;  // its bytes written
  uint64_t done_bytes_ = 0;
  uint64_t total_bytes_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_CORE_WRITER_H

// What the driver reads from: a memory source holds the bytes of a physical address
// space in host memory, keeps them current and knows where the descriptor tables are.
//
// Contract of a source's bytes (RunAt): a source describes its space run by run. The run
// at an address says where the bytes from there on lie in host memory: bytes[i] is the
// byte at address + i for every i < length; or, with bytes nullptr, that the source stores
// none of the length bytes, which read fill: 0xFF where it holds nothing (a hole, as
// unpopulated memory reads), 0x00 where it holds zeros it does not store (a dump's bytes
// past a segment's file bytes). A run may be shorter than the stretch of its kind (the
// next run then goes on), never empty; the driver asks only below kSpaceEnd and reads no
// run past it. The memory stays valid and in place until the next Update(), which may
// move it (a file that grew, shrank or was replaced is mapped anew); the driver then asks
// again.
//
// A source is one of two kinds, each with a base class that gives its runs:
//   FlatSource   its bytes lie in one flat view (View()): base[a] is the byte at physical
//                address a for every a < size, and base[size] to base[size + kTailBytes
//                - 1] exist and read 0xFF, so that a 64 KB window that begins below size
//                and runs past it needs no copy; every address at or above size is a
//                hole. (The simulated PC, a memory file, a QEMU guest's RAM file.)
//   PieceSource  its space is pieces of a file whose bytes lie in host memory, with
//                holes between them (Pieces(), FileBase()); where the file was cut short,
//                the pieces' bytes past its end are holes too (FileHeldBytes()). (A core
//                dump's segments, the parts of /dev/mem that the kernel maps.)
// Every source is read-only: nothing is ever written through its memory.
#ifndef QUANDREL_KESTRIN_MEMORY_SOURCE_H
#define QUANDREL_KESTRIN_MEMORY_SOURCE_H

#include <os2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/address_space.h"
#include "kestrin/page_walk.h"

namespace kestrin {

// Bytes of 0xFF that follow a flat source's bytes in its host memory: one 64 KB window.
constexpr uint64_t kTailBytes = 0x10000;

// Where a flat source's bytes are in host memory.
struct HostView {
  const BYTE* base = nullptr;
  uint64_t size = 0;  // bytes of physical address space held at base, at most kSpaceEnd

  bool operator==(const HostView&) const = default;
};

// Where the bytes from an address on lie in host memory (see the contract above).
struct HostRun {
  const BYTE* bytes = nullptr;  // the byte at the address; nullptr where none is stored
  uint64_t length = 0;          // how many bytes from the address on the run describes
  BYTE fill = 0xFF;             // what the bytes read where none is stored: 0xFF or 0x00
};

// Writes the first n bytes of run (n at most its length) into out: its bytes, or its fill
// where it stores none.
void WriteRun(const HostRun& run, uint64_t n, BYTE* out);

// The processor's descriptor tables that the driver can be asked for: the GDT and the
// IDT, and the task-state segment and local descriptor table that TR and LDTR hold.
enum class DescriptorTable { kGdt, kIdt, kTss, kLdt };

// A system segment register (TR or LDTR) as the processor holds it: the selector it was
// loaded with and the linear base and byte limit of that descriptor.
struct SystemSegment {
  uint16_t selector = 0;
  uint64_t base = 0;
  uint32_t limit = 0;

  bool operator==(const SystemSegment&) const = default;
};

// The processor state of one CPU of the machine a source shows: how its linear addresses
// translate and, where the source knows them, the linear bases and byte limits of its
// descriptor tables (GDTR, IDTR) and its TR and LDTR.
struct CpuState {
  PagingRegisters paging;
  bool has_tables = false;
  uint64_t gdt_base = 0;
  uint32_t gdt_limit = 0;
  uint64_t idt_base = 0;
  uint32_t idt_limit = 0;
  std::optional<SystemSegment> tr;
  std::optional<SystemSegment> ldtr;
};

// The linear base of the CPU's table in *base: NO_ERROR; ERROR_BAD_COMMAND for the GDT
// or IDT of a state without tables; ERROR_FILE_NOT_FOUND for a TSS or LDT whose register
// the state does not hold or holds with a null selector (index 0 of the GDT).
USHORT TableBase(const CpuState& state, DescriptorTable table, uint64_t* base);

// A range of physical addresses that a live mapping covers, within the space shown
// (address + length is at most kSpaceEnd).
struct PhysRange {
  uint64_t address = 0;
  uint64_t length = 0;
};

// How a snapshot that a source writes itself goes: running, done or failed, and how many
// of its bytes are written.
struct OwnSnapshotProgress {
  enum class State { kRunning, kDone, kFailed };
  State state = State::kFailed;
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
};

class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // Where the bytes from address (below kSpaceEnd) on are now (see the contract above).
  virtual HostRun RunAt(uint64_t address) const = 0;
  // Moves the source on to platform time now_ms and follows changes of the outside world
  // (a file that changed size or was replaced). mapped lists the ranges that live
  // mappings cover, for a source that keeps only what is watched current.
  virtual void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) = 0;
  // A mapping of range is about to be handed out: a source that keeps parts of its space
  // current only while they are mapped brings in what range needs of them first, waiting
  // a bounded time; its memory stays where it is. True when it may have changed bytes of
  // the range (so that a copy of them made before is to be made again); by default
  // nothing, and false.
  virtual bool BringIn(const PhysRange& /*range*/) { return false; }
  // The physical address of CPU cpu's descriptor table (cpu below the count CountCpus
  // gives), wherever it lies: NO_ERROR, or an error code when the source has no such
  // table or cannot find it now. By default ERROR_BAD_COMMAND: no processor state.
  virtual USHORT FindTable(DescriptorTable table, size_t cpu, uint64_t* address);
  // How many CPUs the source holds processor state for, in *count (at least 1): NO_ERROR,
  // ERROR_BAD_COMMAND when it holds none (the default), or another error code when it
  // cannot tell now.
  virtual USHORT CountCpus(size_t* count);
  // The processor state of CPU cpu (below the count), as it is now: NO_ERROR, or an
  // error code when it cannot be read now. By default ERROR_BAD_COMMAND.
  virtual USHORT ReadCpu(size_t cpu, CpuState* state);
  // True while the live peer the source reads from has gone (QEMU quit); false otherwise
  // (the default). Cheap: no system call.
  virtual bool PeerGone() const { return false; }
  // The last address of the space the source shows (at most kSpaceEnd - 1); the driver
  // asks once, when it is made.
  virtual uint64_t LastAddress() const = 0;
  // Gives back the host memory behind the length bytes of the space from address (within
  // kSpaceEnd) where the source holds them in shared mappings of a file: the bytes read
  // the same when next read, and cost the process nothing until then. The driver asks it
  // for the windows it has released, a few MB at a time. A source whose memory is its own
  // keeps it (the default).
  virtual void Release(uint64_t /*address*/, uint64_t /*length*/) {}
  // The whole run of bytes from address (below kSpaceEnd) on, up to kSpaceEnd at most,
  // that the source does not store, all reading one byte, which goes to *fill (0xFF for a
  // hole, 0x00 for zeros not stored); 0 when it stores the byte at address. By default the
  // runs RunAt describes; a source that knows of more zeros it need not be read for (a
  // sparse file's holes) tells of them too. Asked once for each chunk of a search.
  virtual uint64_t UnheldSpan(uint64_t address, BYTE* fill) const;
  // The number of bytes from address on, at most length and below kSpaceEnd, that the
  // source does not hold and read 0xFF: the holes that RunAt describes; 0 when the byte at
  // address is not one.
  uint64_t UnheldRun(uint64_t address, uint64_t length) const;
  // True when the source writes its snapshots itself (a QEMU guest, by QEMU); by default
  // false: the driver writes them from the source's runs.
  virtual bool WritesOwnSnapshots() const { return false; }
  // Starts the source's own snapshot of its whole space into fd, a new empty file that the
  // caller keeps open until the snapshot has ended; false with one line in *why. By
  // default it cannot.
  virtual bool BeginOwnSnapshot(int fd, std::string* why);
  // How the snapshot begun goes now, with one line in *why when it has failed. By
  // default failed.
  virtual OwnSnapshotProgress PollOwnSnapshot(std::string* why);

 private:
  uint64_t StoredNoneOf(uint64_t address, BYTE fill, uint64_t end) const;
};

// A source whose bytes lie in one flat view (see the contract above).
class FlatSource : public MemorySource {
 public:
  // The view's bytes with their tail below its size; a hole to kSpaceEnd from there on.
  HostRun RunAt(uint64_t address) const final;
  // Where the bytes are now.
  virtual HostView View() const = 0;
  // LastAddress(View().size) of address_space.h.
  uint64_t LastAddress() const override;
};

// A source whose space is pieces of a file whose bytes lie in host memory, with holes
// between them (see the contract above).
class PieceSource : public MemorySource {
 public:
  // The file's own bytes where an extent of the pieces comes from the file below
  // FileHeldBytes(); zeros not stored to the end of an extent that reads 0; a hole up to
  // the next extent (or kSpaceEnd) elsewhere, and to the end of an extent whose file bytes
  // lie past FileHeldBytes().
  HostRun RunAt(uint64_t address) const final;

 protected:
  // The pieces of the space, resolved (the driver asks only below kSpaceEnd), and where
  // the file they come from lies in host memory: the byte at file offset f of a piece at
  // FileBase() + f.
  virtual const PieceMap& Pieces() const = 0;
  virtual const BYTE* FileBase() const = 0;
  // How many of the file's bytes from offset 0 are held: all unless a source says that
  // its file was cut short.
  virtual uint64_t FileHeldBytes() const { return UINT64_MAX; }
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_MEMORY_SOURCE_H

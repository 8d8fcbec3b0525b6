// What the driver reads from: a memory source holds the bytes of a physical address
// space in host memory, keeps them current and knows where the descriptor tables are.
//
// Contract of a source's view (View()):
//   - base[a] is the byte at physical address a for every a < size;
//   - base[size] to base[size + kTailBytes - 1] exist and read 0xFF, so a 64 KB window
//     that begins below size and runs past it reads 0xFF beyond the end;
//   - the view stays valid until the next Update(), which may move it (a file that grew,
//     shrank or was replaced is mapped anew); the driver then re-points its selectors.
// Every source is read-only: nothing is ever written through the view.
#ifndef QUANDREL_KESTRIN_MEMORY_SOURCE_H
#define QUANDREL_KESTRIN_MEMORY_SOURCE_H

#include <os2.h>

#include <cstdint>
#include <vector>

namespace kestrin {

// Bytes of 0xFF that follow a source's bytes in its host memory: one 64 KB window.
constexpr uint64_t kTailBytes = 0x10000;

// Where a source's bytes are in host memory.
struct HostView {
  const BYTE* base = nullptr;
  uint64_t size = 0;  // bytes of physical address space held at base, at most 4 GB

  bool operator==(const HostView&) const = default;
};

// The processor's descriptor tables that the driver can be asked for.
enum class DescriptorTable { kGdt, kIdt };

// A range of physical addresses that a live mapping covers.
struct PhysRange {
  ULONG address = 0;
  ULONG length = 0;
};

class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // Where the bytes are now (see the contract above).
  virtual HostView View() const = 0;
  // Moves the source on to platform time now_ms and follows changes of the outside world
  // (a file that changed size or was replaced). mapped lists the ranges that live
  // mappings cover, for a source that keeps only what is watched current.
  virtual void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) = 0;
  // The physical address of a descriptor table: NO_ERROR, or an error code when the
  // source has no such table or cannot find it now.
  virtual USHORT FindTable(DescriptorTable table, ULONG* address) = 0;
  // The last address of the space the source shows; the driver asks once, when it is
  // made. By default LastAddress(View().size) of address_space.h.
  virtual ULONG LastAddress() const;
  // The number of bytes from address on, at most length, that the source does not hold
  // (they read 0xFF); 0 when it holds the byte at address. By default every address at
  // or beyond View().size is unheld.
  virtual ULONG UnheldRun(uint64_t address, ULONG length) const;
};

// A source held in a plain buffer, for tests: its bytes, optional descriptor tables, and a
// replacement of its bytes that moves the view, as a remapped file would.
class BufferSource final : public MemorySource {
 public:
  // A source over a copy of bytes.
  explicit BufferSource(const std::vector<BYTE>& bytes);
  HostView View() const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  USHORT FindTable(DescriptorTable table, ULONG* address) override;

  // Replaces the bytes with new ones in new host memory, effective at once.
  void Replace(const std::vector<BYTE>& bytes);
  // Makes FindTable report address for table.
  void SetTable(DescriptorTable table, ULONG address);
  // The ranges the last Update was given.
  const std::vector<PhysRange>& last_mapped() const { return last_mapped_; }

 private:
  std::vector<BYTE> memory_;  // the bytes, then kTailBytes of 0xFF
  uint64_t size_ = 0;
  bool has_table_[2] = {false, false};
  ULONG table_address_[2] = {0, 0};
  std::vector<PhysRange> last_mapped_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_MEMORY_SOURCE_H

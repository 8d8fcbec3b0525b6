// The KESTRIN$ character device: maps physical addresses of one memory source to far
// pointers, with the requests that kestrin.h lists.
//
// A mapping shows the 64 KB window of the space from its address on. A 32-bit request's
// mapping takes addresses modulo 2^32 as a 32-bit address column takes them (a window at
// FFFFFF00 shows the bytes at 0 from its offset 0x100 on); a 64-bit request's runs on
// past 2^32, and past kSpaceEnd (2^52) every byte reads 0xFF. A map request first lets the
// source bring in what the window needs (MemorySource::BringIn); otherwise a request only
// allocates or releases a selector of the platform's table, pointing at the window's
// memory:
//   - into the source's own memory, where one run of it holds the whole window;
//   - at a shared read-only block of 0xFF or of zeros, where one run of bytes the source
//     does not store holds the whole window;
//   - otherwise (a window across the edge of a run, across 2^32 for a 32-bit mapping, or
//     across kSpaceEnd) at a 64 KB buffer of the mapping's own into which the window's
//     bytes are copied. Buffers are kept for reuse when released, so that once as many as
//     are live at once have been made, a map and a release allocate nothing.
// Update lets the source move on, then points every live selector at its window anew and
// copies the windows held in buffers again. Each selector's holes are the source's
// (MemorySource::UnheldRun and UnheldSpan), asked when a reader asks the selector table,
// in the addresses of the mapping's form: a 32-bit mapping's hole runs go on at 0 past
// 2^32 and its UnheldSpan ends there at the latest; a 64-bit mapping's run to the top of
// the 64-bit space past kSpaceEnd (a run from 0 over all of it is told as 2^64 - 1 bytes).
// The windows of released mappings are gathered (release_batch.h) and, a few MB at a
// time, the source gives back the host memory behind them that no live mapping shows
// (MemorySource::Release), so that a search of any size leaves at most the last 16 MB it
// read mapped, and up to 2 MB more (the give-back is cut at 2 MB boundaries).
// In a linear space (linear_space.h) every window is walked once at the map and at each
// Update, and copied anew unless one present page over one stored run of the source
// holds it whole (then the selector points there, as in the physical space); a map then
// has the source bring in the pages it showed, and copies again when that changed them.
// The source's Update is given the physical ranges the windows showed at their last walk.
// Its selectors' holes are the linear space's. A released window gives back what it
// showed in pages of 2 MB and more (a window's worth at least) of bytes the source stores,
// as a physical one does; what it showed in 4 KB pages stays mapped. The processor state
// is the source's, or the one CPU the driver is given for a source without its own
// (kestrin.h's settings).
// The reference (kestrin.h) is a driver of its own over the reference's source, held by
// this one: its windows are mapped, released and followed as this driver's are, in its
// physical space, and a snapshot that becomes the reference replaces its source under its
// live mappings (Adopt), which then show the snapshot.
// A request or an update that the host has not the memory for fails with one line for
// standard error (ERROR_GEN_FAILURE for a request), never ends the process.
#ifndef QUANDREL_KESTRIN_DRIVER_H
#define QUANDREL_KESTRIN_DRIVER_H

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"
#include "kestrin/linear_space.h"
#include "kestrin/memory_source.h"
#include "kestrin/release_batch.h"
#include "kestrin/report.h"
#include "kestrin/snapshot.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {

class Driver final : public os2::CharDevice {
 public:
  // A driver over source, which it owns, named name for SOURCEINFO (cut to what it
  // holds, anything but printable ASCII told as '?'); given, when there, is the one CPU
  // of a source without processor state; comparison, what it compares with and where
  // its snapshots go. Asks the source's last address once.
  Driver(std::unique_ptr<MemorySource> source, const std::string& name,
         std::optional<PagingRegisters> given, Comparison comparison = {});
  ~Driver() override;

  // Counts an open of the device.
  USHORT Open() override;
  // The requests of kestrin.h with their packets.
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override;
  // The close of one open; the last close releases every mapping still held and shows the
  // physical space of CPU 0 again.
  void Close() override;
  // Lets the source move on and follows its view with the live selectors.
  void Update(uint64_t now_ms) override;

 private:
  // The bytes a mapping of one form does not hold, for the selector table, in the
  // addresses of that form (see above).
  class Holes final : public os2::SelHoles {
   public:
    // The holes of the source the driver holds now.
    Holes(const std::unique_ptr<MemorySource>* source, bool narrow)
        : source_(source), narrow_(narrow) {}
    ULONG UnheldRun(uint64_t address, ULONG length) const override;
    uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override;

   private:
    const std::unique_ptr<MemorySource>* source_;
    bool narrow_;
  };
  // A live mapping: its selector, whether a 32-bit request made it (its addresses go on
  // at 0 past 2^32 in the physical space), the address at its offset 0, its buffer when
  // its window is copied (nullptr when the selector points elsewhere), and in a linear
  // space the physical ranges its window showed at its last copy.
  struct Mapping {
    SEL sel = 0;
    bool narrow = true;
    uint64_t address = 0;
    std::unique_ptr<BYTE[]> copy;
    std::vector<PhysRange> shown;
  };

  USHORT Request(USHORT function, bool narrow, uint64_t* address, FARPTR* ptr);
  USHORT CpuRequest(USHORT function, void* parms, void* data);
  USHORT CountCpus(size_t* count);
  USHORT ReadCpu(size_t cpu, CpuState* state);
  USHORT SetSpace(SPACEINFO* info);
  USHORT QueryTables(TABLESINFO* info);
  USHORT ChosenSpace(std::optional<LinearSpace>* read_now, const LinearSpace** space);
  USHORT LinearOf(const LinearSpace& space, ADDRPAIR* pair) const;
  void FillWalk(const LinearSpace& space, uint64_t linear, WALKINFO* info) const;
  uint64_t LastAddress() const;
  uint64_t HighestMap(bool narrow) const;
  void Follow(uint64_t now_ms);
  USHORT Map(uint64_t address, bool narrow, FARPTR* ptr);
  USHORT Unmap(uint64_t address, FARPTR ptr);
  USHORT MapTable(DescriptorTable table, bool narrow, uint64_t* address, FARPTR* ptr);
  const BYTE* WindowOf(Mapping* mapping);
  USHORT FindTable(DescriptorTable table, uint64_t* address);
  void GiveBuffer(Mapping* mapping);
  const BYTE* DirectWindow(const Mapping& mapping) const;
  void CopyWindow(const Mapping& mapping, BYTE* out) const;
  HostRun RunInWindow(const Mapping& mapping, uint64_t offset) const;
  void KeepBuffer(Mapping* mapping);
  void ReleaseBehind(AddressSpan window);
  void ReleaseAll();
  USHORT ReferenceRequest(USHORT function, void* parms, void* data);
  void FillReferenceInfo(REFINFO* info) const;
  USHORT BeginSnapshot();
  USHORT SnapshotProgress(SNAPINFO* info);
  void TakeSnapshotAsReference(const std::tm& taken);
  void SetReference(std::unique_ptr<MemorySource> source, const std::string& name);
  void Adopt(std::unique_ptr<MemorySource> source, const std::string& name);

  std::unique_ptr<MemorySource> source_;
  uint64_t last_address_;  // the source's, asked once
  std::string name_;       // for SOURCEINFO, as it is told
  std::optional<PagingRegisters> given_;
  size_t cpu_ = 0;                       // the chosen CPU
  std::optional<LinearSpace> linear_;    // the linear space shown; none: the physical one
  const Holes narrow_holes_;
  const Holes wide_holes_;
  // The live mappings in no order, and by selector 1 + each one's place among them (0 for
  // none): a map and a release allocate nothing once the list has grown.
  std::vector<Mapping> mappings_;
  std::vector<USHORT> places_;
  std::vector<std::unique_ptr<BYTE[]>> spare_buffers_;  // of released copied windows
  std::vector<PhysRange> mapped_;  // scratch for Update
  ReleaseBatch released_;          // the windows of released mappings
  ReportOnce report_;
  int opens_ = 0;
  std::unique_ptr<Driver> reference_;  // none while no reference is set
  std::string snapshot_dir_;
  LocalTimeFn local_time_;
  std::unique_ptr<Snapshot> snapshot_;  // the last one begun
  std::tm snapshot_taken_{};            // when it was begun
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_DRIVER_H

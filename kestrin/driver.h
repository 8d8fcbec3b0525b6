// The KESTRIN$ character device: maps physical addresses of one memory source to far
// pointers, with the requests that kestrin.h lists.
//
// A mapping shows the 64 KB window of the space from its address on, with addresses
// taken modulo 2^32 as the viewer's address column takes them (a window at FFFFFF00 shows
// the bytes at 0 from its offset 0x100 on). A map request first lets the source bring in
// what the window needs (MemorySource::BringIn); otherwise a request only allocates or
// releases a selector of the platform's table, pointing at the window's memory:
//   - into the source's own memory, where one run of it holds the whole window;
//   - at a shared read-only block of 0xFF, where one hole holds the whole window;
//   - otherwise (a window across the edge of a run, or across 2^32) at a 64 KB buffer of
//     the mapping's own into which the window's bytes are copied. Buffers are kept for
//     reuse when released, so that once as many as are live at once have been made, a
//     map and a release allocate nothing.
// Update lets the source move on, then points every live selector at its window anew and
// copies the windows held in buffers again. Each selector's holes are the source's
// (MemorySource::UnheldRun), asked when a reader asks the selector table.
// The windows of released mappings are gathered (release_batch.h) and, a few MB at a
// time, the source gives back the host memory behind them that no live mapping shows
// (MemorySource::Release), so that a search of any size leaves at most the last 16 MB it
// read mapped.
// A request or an update that the host has not the memory for fails with one line for
// standard error (ERROR_GEN_FAILURE for a request), never ends the process.
#ifndef QUANDREL_KESTRIN_DRIVER_H
#define QUANDREL_KESTRIN_DRIVER_H

#include <memory>
#include <vector>

#include "kestrin/memory_source.h"
#include "kestrin/release_batch.h"
#include "kestrin/report.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {

class Driver final : public os2::CharDevice, private os2::SelHoles {
 public:
  // A driver over source, which it owns; asks its last address once.
  explicit Driver(std::unique_ptr<MemorySource> source);
  ~Driver() override;

  // Counts an open of the device.
  USHORT Open() override;
  // The requests of kestrin.h with their packets.
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override;
  // The close of one open; the last close releases every mapping still held.
  void Close() override;
  // Lets the source move on and follows its view with the live selectors.
  void Update(uint64_t now_ms) override;

 private:
  USHORT Request(USHORT function, ULONG* address, FARPTR* ptr);
  void Follow(uint64_t now_ms);
  USHORT Map(ULONG address, FARPTR* ptr);
  USHORT Unmap(ULONG address, FARPTR ptr);
  USHORT MapTable(DescriptorTable table, ULONG* address, FARPTR* ptr);
  // A live mapping: its selector, the physical address at its offset 0, and its buffer
  // when its window is copied (nullptr when the selector points elsewhere).
  struct Mapping {
    SEL sel = 0;
    ULONG address = 0;
    std::unique_ptr<BYTE[]> copy;
  };
  const BYTE* WindowOf(Mapping* mapping);
  const BYTE* DirectWindow(ULONG address) const;
  void CopyWindow(ULONG address, BYTE* out) const;
  void KeepBuffer(Mapping* mapping);
  ULONG UnheldRun(uint64_t address, ULONG length) const override;
  void ReleaseBehind(ULONG address);
  void ReleaseAll();

  std::unique_ptr<MemorySource> source_;
  ULONG last_address_;  // the source's, asked once
  // The live mappings in no order, and by selector 1 + each one's place among them (0 for
  // none): a map and a release allocate nothing once the list has grown.
  std::vector<Mapping> mappings_;
  std::vector<USHORT> places_;
  std::vector<std::unique_ptr<BYTE[]>> spare_buffers_;  // of released copied windows
  std::vector<PhysRange> mapped_;  // scratch for Update
  ReleaseBatch released_;          // the windows of released mappings
  ReportOnce report_;
  int opens_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_DRIVER_H

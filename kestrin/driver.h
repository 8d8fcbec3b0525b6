// The KESTRIN$ character device: maps physical addresses of one memory source to far
// pointers, with the requests that kestrin.h lists.
//
// The source is mapped once; a request only allocates or releases a selector of the
// platform's table, pointing into the source's view (or at a shared block of 0xFF for an
// address wholly beyond the source). When the source's view moves on Update, every live
// selector is pointed at the same address in the new view. Each selector's holes are
// the source's (MemorySource::UnheldRun), asked when a reader asks the selector table.
#ifndef QUANDREL_KESTRIN_DRIVER_H
#define QUANDREL_KESTRIN_DRIVER_H

#include <memory>
#include <vector>

#include "kestrin/memory_source.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {

class Driver final : public os2::CharDevice, private os2::SelHoles {
 public:
  // A driver over source, which it owns and whose view it takes once.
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
  USHORT Map(ULONG address, FARPTR* ptr);
  USHORT Unmap(ULONG address, FARPTR ptr);
  USHORT MapTable(DescriptorTable table, ULONG* address, FARPTR* ptr);
  const BYTE* BaseOf(ULONG address) const;
  ULONG UnheldRun(uint64_t address, ULONG length) const override;
  void ReleaseAll();

  std::unique_ptr<MemorySource> source_;
  HostView view_;
  ULONG last_address_;  // the source's, asked once
  // A live mapping: its selector and the physical address at its offset 0.
  struct Mapping {
    SEL sel;
    ULONG address;
  };
  // The live mappings in no order, and by selector 1 + each one's place among them (0 for
  // none): a map and a release allocate nothing once the list has grown.
  std::vector<Mapping> mappings_;
  std::vector<USHORT> places_;
  std::vector<PhysRange> mapped_;  // scratch for Update
  int opens_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_DRIVER_H

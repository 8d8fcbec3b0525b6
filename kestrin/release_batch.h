// The windows a driver has released, gathered into one span of addresses whose host
// memory the source gives back a few MB at a time (MemorySource::Release): a search that
// maps chunk after chunk leaves about kKeptBytes of memory behind it, at the cost of one
// system call per few MB rather than one a chunk. What is kept costs nothing to read
// again: a range that small, searched again, finds its memory still mapped.
#ifndef QUANDREL_KESTRIN_RELEASE_BATCH_H
#define QUANDREL_KESTRIN_RELEASE_BATCH_H

#include <cstdint>
#include <vector>

namespace kestrin {

// Addresses begin..end, end excluded; empty when end is not past begin.
struct AddressSpan {
  uint64_t begin = 0;
  uint64_t end = 0;

  bool empty() const { return end <= begin; }
  bool operator==(const AddressSpan&) const = default;
};

// The most bytes of the released windows that stay mapped (as much as the simulated PC
// holds), and how many more are gathered before they are given back.
constexpr uint64_t kKeptBytes = uint64_t{16} << 20;
constexpr uint64_t kReleaseBatchBytes = uint64_t{4} << 20;

// Where a span given back may be cut from the kept bytes: on multiples of the host's large
// page (2 MB), so that a source mapped in large pages gives back whole ones, and maps them
// in again whole, rather than splitting one at each cut.
constexpr uint64_t kReleaseAlignBytes = uint64_t{2} << 20;

class ReleaseBatch {
 public:
  // Adds a released window. It joins the span gathered when the two meet or overlap;
  // otherwise it begins a new span and the one gathered is returned to be given back.
  // Once the span holds kKeptBytes + kReleaseBatchBytes, the part of it furthest from the
  // window that kKeptBytes leave is returned, its edge towards the window moved away from
  // it to a multiple of kReleaseAlignBytes (so that less than kKeptBytes +
  // kReleaseAlignBytes stay). Empty when nothing is to be given back yet.
  AddressSpan Add(AddressSpan window);

 private:
  AddressSpan gathered_;
};

// The parts of span that none of the live spans covers, in address order.
std::vector<AddressSpan> Uncovered(AddressSpan span, std::vector<AddressSpan> live);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_RELEASE_BATCH_H

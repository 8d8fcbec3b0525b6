// Released windows gathered a few MB at a time, and what live windows leave of them.
#include "kestrin/release_batch.h"

#include <algorithm>

namespace kestrin {

AddressSpan ReleaseBatch::Add(AddressSpan window) {
  const bool meets = !gathered_.empty() && window.begin <= gathered_.end &&
                     window.end >= gathered_.begin;
  if (!meets) {
    const AddressSpan done = gathered_;
    gathered_ = window;
    return done;
  }
  const bool downwards = window.begin < gathered_.begin;
  gathered_ = {std::min(gathered_.begin, window.begin), std::max(gathered_.end, window.end)};
  if (gathered_.end - gathered_.begin < kKeptBytes + kReleaseBatchBytes) return {};
  // The cut between what is given back and what is kept lies on a multiple of
  // kReleaseAlignBytes, towards the kept bytes.
  const uint64_t align = kReleaseAlignBytes;
  if (downwards) {
    const uint64_t cut = (gathered_.begin + kKeptBytes + align - 1) / align * align;
    const AddressSpan done = {cut, gathered_.end};
    gathered_.end = done.begin;
    return done;
  }
  const AddressSpan done = {gathered_.begin, (gathered_.end - kKeptBytes) / align * align};
  gathered_.begin = done.end;
  return done;
}

std::vector<AddressSpan> Uncovered(AddressSpan span, std::vector<AddressSpan> live) {
  std::sort(live.begin(), live.end(),
            [](const AddressSpan& a, const AddressSpan& b) { return a.begin < b.begin; });
  std::vector<AddressSpan> parts;
  uint64_t at = span.begin;
  for (const AddressSpan& covered : live) {
    if (covered.end <= at) continue;
    if (covered.begin >= span.end) break;
    if (covered.begin > at) parts.push_back({at, covered.begin});
    at = covered.end;
  }
  if (at < span.end) parts.push_back({at, span.end});
  return parts;
}

}  // namespace kestrin

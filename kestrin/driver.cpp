// The KESTRIN$ device: mapping requests as selector-table work over one memory source.
#include "kestrin/driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "kestrin/address_space.h"
#include "kestrin/kestrin.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {
namespace {

// The highest offset of a mapping, and the bytes of its window: one 64 KB segment.
constexpr ULONG kMappingLimit = 0xFFFF;
constexpr uint64_t kWindowBytes = uint64_t{kMappingLimit} + 1;

// A filled block of 0xFF, the memory behind every window wholly in a hole.
constexpr std::array<BYTE, kMappingLimit + 1> MakeUnpopulated() {
  std::array<BYTE, kMappingLimit + 1> block;
  block.fill(0xFF);
  return block;
}
constexpr std::array<BYTE, kMappingLimit + 1> kUnpopulated = MakeUnpopulated();

}  // namespace

Driver::Driver(std::unique_ptr<MemorySource> source)
    : source_(std::move(source)),
      last_address_(source_->LastAddress()),
      places_(size_t{1} << 16, 0) {}

Driver::~Driver() { ReleaseAll(); }

USHORT Driver::Open() {
  ++opens_;
  return NO_ERROR;
}

USHORT Driver::IOCtl(USHORT category, USHORT function, void* parms, void* data) {
  if (category != kCategory) return ERROR_INVALID_CATEGORY;
  if (function < kFnMap || function > kFnLastAddress) return ERROR_INVALID_FUNCTION;
  if (!parms || !data) return ERROR_INVALID_PARAMETER;
  try {
    return Request(function, static_cast<ULONG*>(parms), static_cast<FARPTR*>(data));
  } catch (const std::bad_alloc&) {
    report_.Report("KESTRIN: not enough memory for a mapping");
    if (function != kFnUnmap) *static_cast<FARPTR*>(data) = 0;
    return ERROR_GEN_FAILURE;
  }
}

// Carries out a well-formed request.
USHORT Driver::Request(USHORT function, ULONG* address, FARPTR* ptr) {
  switch (function) {
    case kFnMap:
      return Map(*address, ptr);
    case kFnUnmap:
      return Unmap(*address, *ptr);
    case kFnMapGdt:
      return MapTable(DescriptorTable::kGdt, address, ptr);
    case kFnMapIdt:
      return MapTable(DescriptorTable::kIdt, address, ptr);
    default:
      *address = last_address_;
      return NO_ERROR;
  }
}

void Driver::Close() {
  if (opens_ > 0 && --opens_ == 0) ReleaseAll();
}

void Driver::Update(uint64_t now_ms) {
  try {
    Follow(now_ms);
  } catch (const std::bad_alloc&) {
    report_.Report("KESTRIN: not enough memory to follow the source");
  }
}

// Lets the source move on and points the live selectors at their windows anew.
void Driver::Follow(uint64_t now_ms) {
  mapped_.clear();
  for (const Mapping& m : mappings_) mapped_.push_back({m.address, kMappingLimit + 1});
  source_->Update(now_ms, mapped_);
  for (Mapping& m : mappings_) os2::SelSetBase(m.sel, WindowOf(&m));
}

// Hands out a new selector whose offset 0 is address, once the source has brought in
// what the window needs; *ptr is 0 when none is left.
USHORT Driver::Map(ULONG address, FARPTR* ptr) {
  source_->BringIn({address, kMappingLimit + 1});
  Mapping m;
  m.address = address;
  mappings_.reserve(mappings_.size() + 1);
  m.sel = os2::SelAlloc(WindowOf(&m), kMappingLimit);
  if (m.sel == 0) {
    KeepBuffer(&m);
    *ptr = 0;
    return ERROR_GEN_FAILURE;
  }
  os2::SelSetHoles(m.sel, this, address);
  *ptr = MAKEP(m.sel, 0);
  places_[m.sel] = static_cast<USHORT>(mappings_.size() + 1);
  mappings_.push_back(std::move(m));
  return NO_ERROR;
}

// Releases the mapping that ptr is, if it maps address; anything else is refused.
USHORT Driver::Unmap(ULONG address, FARPTR ptr) {
  const SEL sel = SELECTOROF(ptr);
  const USHORT place = places_[sel];
  if (place == 0 || OFFSETOF(ptr) != 0 || mappings_[place - 1].address != address) {
    return ERROR_INVALID_PARAMETER;
  }
  os2::SelFree(sel);
  KeepBuffer(&mappings_[place - 1]);
  // The last mapping takes the released one's place.
  places_[mappings_.back().sel] = place;
  mappings_[place - 1] = std::move(mappings_.back());
  mappings_.pop_back();
  places_[sel] = 0;
  ReleaseBehind(address);
  return NO_ERROR;
}

// Adds the window at address to the released ones, and has the source give back the
// memory behind those gathered, where no live mapping shows it, once they are enough.
void Driver::ReleaseBehind(ULONG address) {
  const AddressSpan done = released_.Add({address, std::min(address + kWindowBytes, kFourGb)});
  if (done.empty()) return;
  std::vector<AddressSpan> live;
  for (const Mapping& m : mappings_) live.push_back({m.address, m.address + kWindowBytes});
  for (const AddressSpan& part : Uncovered(done, std::move(live))) {
    source_->Release(part.begin, part.end - part.begin);
  }
}

// Maps the table the source reports and leaves its address in *address. When the source
// has none, maps *address again instead, so the caller's view stays where it was.
USHORT Driver::MapTable(DescriptorTable table, ULONG* address, FARPTR* ptr) {
  ULONG found = 0;
  USHORT rc = source_->FindTable(table, &found);
  if (rc == NO_ERROR) {
    *address = found;
    return Map(found, ptr);
  }
  Map(*address, ptr);
  return rc;
}

// The memory of the mapping's window as the source holds it now: the source's own or the
// 0xFF block where that holds the whole window, else the mapping's buffer with the
// window's bytes copied in.
const BYTE* Driver::WindowOf(Mapping* mapping) {
  if (const BYTE* direct = DirectWindow(mapping->address)) {
    KeepBuffer(mapping);
    return direct;
  }
  if (!mapping->copy) {
    if (spare_buffers_.empty()) {
      mapping->copy = std::make_unique_for_overwrite<BYTE[]>(kWindowBytes);
    } else {
      mapping->copy = std::move(spare_buffers_.back());
      spare_buffers_.pop_back();
    }
  }
  CopyWindow(mapping->address, mapping->copy.get());
  return mapping->copy.get();
}

// The memory of the window at address when one run of the source holds all of it below
// 2^32; nullptr when the window must be copied.
const BYTE* Driver::DirectWindow(ULONG address) const {
  if (kFourGb - address < kWindowBytes) return nullptr;
  HostRun run = source_->RunAt(address);
  if (run.length < kWindowBytes) return nullptr;
  return run.bytes ? run.bytes : kUnpopulated.data();
}

// Copies the window at address run by run into out, the holes as 0xFF, going on at 0
// past 2^32.
void Driver::CopyWindow(ULONG address, BYTE* out) const {
  for (uint64_t done = 0; done < kWindowBytes;) {
    const uint64_t at = (address + done) % kFourGb;
    const HostRun run = source_->RunAt(at);
    const uint64_t n = std::min({run.length, kWindowBytes - done, kFourGb - at});
    if (run.bytes) {
      std::memcpy(out + done, run.bytes, n);
    } else {
      std::memset(out + done, 0xFF, n);
    }
    done += n;
  }
}

// Keeps the mapping's buffer, if it has one, for the next window that is copied.
void Driver::KeepBuffer(Mapping* mapping) {
  if (mapping->copy) spare_buffers_.push_back(std::move(mapping->copy));
}

// The source's holes, for the selector table, with addresses past 2^32 going on at 0.
ULONG Driver::UnheldRun(uint64_t address, ULONG length) const {
  const uint64_t at = address % kFourGb;
  const ULONG below = static_cast<ULONG>(std::min<uint64_t>(length, kFourGb - at));
  const ULONG run = source_->UnheldRun(at, below);
  if (run < below || below == length) return run;
  return run + source_->UnheldRun(0, length - below);
}

// Releases every selector the driver handed out.
void Driver::ReleaseAll() {
  for (Mapping& m : mappings_) {
    os2::SelFree(m.sel);
    places_[m.sel] = 0;
    KeepBuffer(&m);
  }
  mappings_.clear();
}

}  // namespace kestrin

// The KESTRIN$ device: mapping requests as selector-table work over one memory source.
#include "kestrin/driver.h"

#include <array>

#include "kestrin/kestrin.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {
namespace {

// The highest offset of a mapping: one 64 KB segment.
constexpr ULONG kMappingLimit = 0xFFFF;

// A filled block of 0xFF, the memory behind every address wholly beyond a source.
constexpr std::array<BYTE, kMappingLimit + 1> MakeUnpopulated() {
  std::array<BYTE, kMappingLimit + 1> block;
  block.fill(0xFF);
  return block;
}
constexpr std::array<BYTE, kMappingLimit + 1> kUnpopulated = MakeUnpopulated();

}  // namespace

Driver::Driver(std::unique_ptr<MemorySource> source)
    : source_(std::move(source)),
      view_(source_->View()),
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
  ULONG* address = static_cast<ULONG*>(parms);
  FARPTR* ptr = static_cast<FARPTR*>(data);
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
  mapped_.clear();
  for (const Mapping& m : mappings_) mapped_.push_back({m.address, kMappingLimit + 1});
  source_->Update(now_ms, mapped_);
  HostView view = source_->View();
  if (view == view_) return;
  view_ = view;
  for (const Mapping& m : mappings_) os2::SelSetBase(m.sel, BaseOf(m.address));
}

// Hands out a new selector whose offset 0 is address; *ptr is 0 when none is left.
USHORT Driver::Map(ULONG address, FARPTR* ptr) {
  SEL sel = os2::SelAlloc(BaseOf(address), kMappingLimit);
  if (sel == 0) {
    *ptr = 0;
    return ERROR_GEN_FAILURE;
  }
  os2::SelSetHoles(sel, this, address);
  mappings_.push_back({sel, address});
  places_[sel] = static_cast<USHORT>(mappings_.size());
  *ptr = MAKEP(sel, 0);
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
  // The last mapping takes the released one's place.
  const Mapping last = mappings_.back();
  mappings_[place - 1] = last;
  places_[last.sel] = place;
  mappings_.pop_back();
  places_[sel] = 0;
  return NO_ERROR;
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

// The host memory at address: in the source's view, or the 0xFF block beyond it.
const BYTE* Driver::BaseOf(ULONG address) const {
  if (address < view_.size) return view_.base + address;
  return kUnpopulated.data();
}

// The source's holes, for the selector table.
ULONG Driver::UnheldRun(uint64_t address, ULONG length) const {
  return source_->UnheldRun(address, length);
}

// Releases every selector the driver handed out.
void Driver::ReleaseAll() {
  for (const Mapping& m : mappings_) {
    os2::SelFree(m.sel);
    places_[m.sel] = 0;
  }
  mappings_.clear();
}

}  // namespace kestrin

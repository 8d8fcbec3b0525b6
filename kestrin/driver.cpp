// The KESTRIN$ device: mapping requests as selector-table work over one memory source.
#include "kestrin/driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "kestrin/address_space.h"
#include "kestrin/core_source.h"
#include "kestrin/kestrin.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {
namespace {

// The highest offset of a mapping, and the bytes of its window: one 64 KB segment.
constexpr ULONG kMappingLimit = 0xFFFF;
constexpr uint64_t kWindowBytes = uint64_t{kMappingLimit} + 1;
// The highest address a 64-bit map takes: its window ends at 2^64 - 1.
constexpr uint64_t kHighestWideMap = UINT64_MAX - kMappingLimit;

// A filled block of one byte, the memory behind every window that a run of bytes not
// stored holds whole.
constexpr std::array<BYTE, kWindowBytes> MakeBlock(BYTE fill) {
  std::array<BYTE, kWindowBytes> block;
  block.fill(fill);
  return block;
}
constexpr std::array<BYTE, kWindowBytes> kUnpopulated = MakeBlock(0xFF);
constexpr std::array<BYTE, kWindowBytes> kZeros = MakeBlock(0x00);

// Where the addresses of a mapping of a form stop running on in the source's space: a
// 32-bit mapping's go on at 0 past 2^32, a 64-bit mapping's read 0xFF past kSpaceEnd.
uint64_t FormEnd(bool narrow) { return narrow ? kFourGb : kSpaceEnd; }

// The bytes from address to the top of the 64-bit space; 2^64 - 1 from 0.
uint64_t ToTheTop(uint64_t address) { return address == 0 ? UINT64_MAX : 0 - address; }

// The addresses of the source's space that the window of a mapping of a form at address
// shows from its start on: no further than FormEnd; empty for a window beyond it.
AddressSpan ShownSpan(uint64_t address, bool narrow) {
  const uint64_t end = FormEnd(narrow);
  if (address >= end) return {};
  return {address, std::min(address + kWindowBytes, end)};
}

// The name as SOURCEINFO tells it: printable ASCII, anything else as '?', cut to fit.
std::string Printable(const std::string& name) {
  std::string out = name.substr(0, sizeof(SOURCEINFO::name) - 1);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

// The request's number of a paging mode.
USHORT ModeNumber(const PagingRegisters& registers) {
  return static_cast<USHORT>(PagingModeOf(registers));
}

// True for the requests of processor state and of the source.
bool IsCpuRequest(USHORT function) {
  return (function >= kFnQueryCpus && function <= kFnSourceInfo) || function == kFnQueryTables;
}

// A system segment register as kFnQueryTables tells it: absent, or null (index 0), is not
// present.
TABLEINFO SegmentTable(const std::optional<SystemSegment>& segment) {
  constexpr uint16_t kRequestedPrivilege = 3;
  if (!segment || (segment->selector & ~kRequestedPrivilege) == 0) return {};
  return {segment->base, segment->limit, segment->selector, 1};
}

// The extents of a CPU's tables as kFnQueryTables tells them.
TABLESINFO TablesOf(const CpuState& state) {
  TABLESINFO info = {};
  const USHORT held = state.has_tables ? 1 : 0;
  if (held) {
    info.gdt = {state.gdt_base, state.gdt_limit, 0, held};
    info.idt = {state.idt_base, state.idt_limit, 0, held};
  }
  info.ldt = SegmentTable(state.ldtr);
  info.tss = SegmentTable(state.tr);
  info.longMode = state.paging.long_mode ? 1 : 0;
  return info;
}

// True for the requests of the reference and of snapshots.
bool IsReferenceRequest(USHORT function) {
  return function >= kFnMapReference64 && function <= kFnSnapshotProgress;
}

// The request's number of a snapshot's state.
USHORT StateNumber(Snapshot::State state) {
  switch (state) {
    case Snapshot::State::kRunning:
      return SNAPSHOT_RUNNING;
    case Snapshot::State::kDone:
      return SNAPSHOT_DONE;
    default:
      return SNAPSHOT_FAILED;
  }
}

}  // namespace

Driver::Driver(std::unique_ptr<MemorySource> source, const std::string& name,
               std::optional<PagingRegisters> given, Comparison comparison)
    : source_(std::move(source)),
      last_address_(source_->LastAddress()),
      name_(Printable(name)),
      given_(given),
      narrow_holes_(&source_, true),
      wide_holes_(&source_, false),
      places_(size_t{1} << 16, 0),
      snapshot_dir_(std::move(comparison.snapshot_dir)),
      local_time_(comparison.local_time ? comparison.local_time : LocalTimeNow) {
  if (comparison.reference) SetReference(std::move(comparison.reference), comparison.reference_name);
}

Driver::~Driver() { ReleaseAll(); }

// The reference's driver is opened and closed with this one.
USHORT Driver::Open() {
  ++opens_;
  if (reference_) reference_->Open();
  return NO_ERROR;
}

// Reads the address packet of the request's form, carries the request out and writes the
// address back in that form.
USHORT Driver::IOCtl(USHORT category, USHORT function, void* parms, void* data) {
  if (category != kCategory) return ERROR_INVALID_CATEGORY;
  if (IsCpuRequest(function) || IsReferenceRequest(function)) {
    try {
      return IsCpuRequest(function) ? CpuRequest(function, parms, data)
                                    : ReferenceRequest(function, parms, data);
    } catch (const std::bad_alloc&) {
      report_.Report("KESTRIN: not enough memory for a request");
      return ERROR_GEN_FAILURE;
    }
  }
  const bool narrow = function >= kFnMap && function <= kFnLastAddress;
  const bool system_table = function == kFnMapTss64 || function == kFnMapLdt64;
  if (!narrow && !system_table && (function < kFnMap64 || function > kFnLastAddress64)) {
    return ERROR_INVALID_FUNCTION;
  }
  if (!parms || !data) return ERROR_INVALID_PARAMETER;
  const USHORT request = narrow || system_table ? function : function - kFnWideOffset;
  uint64_t address = narrow ? *static_cast<ULONG*>(parms) : *static_cast<ULONGLONG*>(parms);
  FARPTR* ptr = static_cast<FARPTR*>(data);
  USHORT rc = NO_ERROR;
  try {
    rc = Request(request, narrow, &address, ptr);
  } catch (const std::bad_alloc&) {
    report_.Report("KESTRIN: not enough memory for a mapping");
    if (request != kFnUnmap) *ptr = 0;
    return ERROR_GEN_FAILURE;
  }
  if (narrow) {
    *static_cast<ULONG*>(parms) = static_cast<ULONG>(address);
  } else {
    *static_cast<ULONGLONG*>(parms) = address;
  }
  return rc;
}

// Carries out a well-formed request, named by its 32-bit function (the TSS's and LDT's,
// which have only the 64-bit form, by theirs), in the form narrow says; *address holds
// the packet's address, as the answer leaves it.
USHORT Driver::Request(USHORT function, bool narrow, uint64_t* address, FARPTR* ptr) {
  switch (function) {
    case kFnMap:
      if (*address > HighestMap(narrow)) {
        *ptr = 0;
        return ERROR_INVALID_PARAMETER;
      }
      return Map(*address, narrow, ptr);
    case kFnUnmap:
      return Unmap(*address, *ptr);
    case kFnMapGdt:
      return MapTable(DescriptorTable::kGdt, narrow, address, ptr);
    case kFnMapIdt:
      return MapTable(DescriptorTable::kIdt, narrow, address, ptr);
    case kFnMapTss64:
      return MapTable(DescriptorTable::kTss, narrow, address, ptr);
    case kFnMapLdt64:
      return MapTable(DescriptorTable::kLdt, narrow, address, ptr);
    default:
      if (narrow && LastAddress() >= kFourGb) return ERROR_BUFFER_OVERFLOW;
      *address = LastAddress();
      return NO_ERROR;
  }
}

// The highest address a map of the form takes in the space shown: any 32-bit one, and in
// a linear space any (a window's bytes past 2^64 are unheld).
uint64_t Driver::HighestMap(bool narrow) const {
  if (narrow) return kFourGb - 1;
  return linear_ ? UINT64_MAX : kHighestWideMap;
}

// The last address of the space shown.
uint64_t Driver::LastAddress() const {
  return linear_ ? linear_->LastAddress() : last_address_;
}

// Carries out a request of processor state or of the source, checking the packets it
// uses.
USHORT Driver::CpuRequest(USHORT function, void* parms, void* data) {
  if (function == kFnSourceInfo) {
    if (!data) return ERROR_INVALID_PARAMETER;
    SOURCEINFO* info = static_cast<SOURCEINFO*>(data);
    *info = {};
    std::memcpy(info->name, name_.data(), name_.size());
    info->gone = source_->PeerGone() ? 1 : 0;
    return NO_ERROR;
  }
  if (!parms || ((function == kFnWalk || function == kFnQueryTables) && !data)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (function == kFnQueryTables) return QueryTables(static_cast<TABLESINFO*>(data));
  if (function == kFnQueryCpus) {
    size_t count = 0;
    const USHORT rc = CountCpus(&count);
    if (rc == NO_ERROR) *static_cast<ULONG*>(parms) = static_cast<ULONG>(count);
    return rc;
  }
  if (function == kFnSetSpace) return SetSpace(static_cast<SPACEINFO*>(parms));
  std::optional<LinearSpace> read_now;
  const LinearSpace* space = nullptr;
  const USHORT rc = ChosenSpace(&read_now, &space);
  if (rc != NO_ERROR) return rc;
  if (function == kFnWalk) {
    FillWalk(*space, *static_cast<ULONGLONG*>(parms), static_cast<WALKINFO*>(data));
    return NO_ERROR;
  }
  ADDRPAIR* pair = static_cast<ADDRPAIR*>(parms);
  if (function == kFnLinearOf) return LinearOf(*space, pair);
  const WalkTrace walk = space->Walk(pair->in);
  if (pair->in > space->LastAddress() || walk.end != WalkEnd::kPhysical) {
    return ERROR_FILE_NOT_FOUND;
  }
  pair->out = walk.physical;
  return NO_ERROR;
}

// The number of CPUs: the given one, or the source's.
USHORT Driver::CountCpus(size_t* count) {
  if (!given_) return source_->CountCpus(count);
  *count = 1;
  return NO_ERROR;
}

// The state of a CPU below the count: the given one (without tables), or the source's.
USHORT Driver::ReadCpu(size_t cpu, CpuState* state) {
  if (!given_) return source_->ReadCpu(cpu, state);
  *state = {};
  state->paging = *given_;
  return NO_ERROR;
}

// The chosen CPU's tables, read now.
USHORT Driver::QueryTables(TABLESINFO* info) {
  size_t count = 0;
  CpuState state;
  USHORT rc = CountCpus(&count);
  if (rc == NO_ERROR && cpu_ >= count) rc = ERROR_BAD_COMMAND;
  if (rc == NO_ERROR) rc = ReadCpu(cpu_, &state);
  if (rc == NO_ERROR) *info = TablesOf(state);
  return rc;
}

// Shows the space info asks for, with its CPU chosen, and tells what it is.
USHORT Driver::SetSpace(SPACEINFO* info) {
  if (!mappings_.empty()) return ERROR_NOT_READY;
  CpuState state;
  if (info->cpu != 0 || info->linear) {
    size_t count = 0;
    USHORT rc = CountCpus(&count);
    if (rc != NO_ERROR) return rc;
    if (info->cpu >= count) return ERROR_INVALID_PARAMETER;
    if (info->linear && (rc = ReadCpu(info->cpu, &state)) != NO_ERROR) return rc;
  }
  cpu_ = info->cpu;
  linear_.reset();
  if (info->linear) linear_.emplace(source_.get(), state.paging);
  info->mode = linear_ ? ModeNumber(state.paging) : PAGING_OFF;
  info->reserved = 0;
  info->cr3 = linear_ ? state.paging.cr3 : 0;
  info->last = LastAddress();
  return NO_ERROR;
}

// The chosen CPU's linear space: the one shown, else one read now into *read_now.
USHORT Driver::ChosenSpace(std::optional<LinearSpace>* read_now, const LinearSpace** space) {
  if (linear_) {
    *space = &*linear_;
    return NO_ERROR;
  }
  size_t count = 0;
  CpuState state;
  USHORT rc = CountCpus(&count);
  if (rc == NO_ERROR && cpu_ >= count) rc = ERROR_BAD_COMMAND;
  if (rc == NO_ERROR) rc = ReadCpu(cpu_, &state);
  if (rc != NO_ERROR) return rc;
  read_now->emplace(source_.get(), state.paging);
  *space = &**read_now;
  return NO_ERROR;
}

// The lowest linear address that maps pair->in, looked for within kLinearOfBudgetMs.
USHORT Driver::LinearOf(const LinearSpace& space, ADDRPAIR* pair) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinearOfBudgetMs);
  uint64_t linear = 0;
  const bool found = space.LinearOf(
      pair->in, [&] { return std::chrono::steady_clock::now() < deadline; }, &linear);
  if (!found) return ERROR_FILE_NOT_FOUND;
  pair->out = linear;
  return NO_ERROR;
}

// Fills info with the walk of linear in space.
void Driver::FillWalk(const LinearSpace& space, uint64_t linear, WALKINFO* info) const {
  constexpr uint64_t kCr4Pke = uint64_t{1} << 22;
  const WalkTrace walk = space.Walk(linear);
  *info = {};
  info->mode = ModeNumber(space.registers());
  info->levels = static_cast<USHORT>(walk.steps);
  info->end = walk.end == WalkEnd::kPhysical     ? WALK_PHYSICAL
              : walk.end == WalkEnd::kNotPresent ? WALK_NOT_PRESENT
                                                 : WALK_NON_CANONICAL;
  info->stopLevel = static_cast<USHORT>(walk.stop_level);
  info->cr3 = space.registers().cr3;
  info->physical = walk.physical;
  info->pageBytes = walk.page_bytes;
  info->pkeys = (space.registers().cr4 & kCr4Pke) ? 1 : 0;
  for (unsigned i = 0; i < walk.steps; ++i) {
    info->level[i].entryAddress = walk.step[i].entry_address;
    info->level[i].entry = walk.step[i].entry;
    info->level[i].level = static_cast<USHORT>(walk.step[i].level);
  }
}

// The last close also shows the physical space of CPU 0 again, as at the first open.
void Driver::Close() {
  if (reference_) reference_->Close();
  if (opens_ > 0 && --opens_ == 0) {
    ReleaseAll();
    linear_.reset();
    cpu_ = 0;
  }
}

void Driver::Update(uint64_t now_ms) {
  try {
    Follow(now_ms);
  } catch (const std::bad_alloc&) {
    report_.Report("KESTRIN: not enough memory to follow the source");
  }
  if (reference_) reference_->Update(now_ms);
}

// Lets the source move on and points the live selectors at their windows anew.
void Driver::Follow(uint64_t now_ms) {
  mapped_.clear();
  for (const Mapping& m : mappings_) {
    if (linear_) {
      mapped_.insert(mapped_.end(), m.shown.begin(), m.shown.end());
      continue;
    }
    const AddressSpan span = ShownSpan(m.address, m.narrow);
    if (!span.empty()) mapped_.push_back({span.begin, span.end - span.begin});
  }
  source_->Update(now_ms, mapped_);
  for (Mapping& m : mappings_) os2::SelSetBase(m.sel, WindowOf(&m));
}

// Hands out a new selector whose offset 0 is address, once the source has brought in
// what the window needs; *ptr is 0 when none is left.
USHORT Driver::Map(uint64_t address, bool narrow, FARPTR* ptr) {
  Mapping m;
  const AddressSpan span = ShownSpan(address, narrow);
  if (!linear_ && !span.empty()) source_->BringIn({span.begin, span.end - span.begin});
  m.address = address;
  m.narrow = narrow;
  mappings_.reserve(mappings_.size() + 1);
  const BYTE* window = WindowOf(&m);
  if (linear_) {
    // The pages the window showed, brought in now, and copied again if that changed them.
    bool changed = false;
    for (const PhysRange& range : m.shown) changed = source_->BringIn(range) || changed;
    if (changed) window = WindowOf(&m);
  }
  m.sel = os2::SelAlloc(window, kMappingLimit);
  if (m.sel == 0) {
    KeepBuffer(&m);
    *ptr = 0;
    return ERROR_GEN_FAILURE;
  }
  const os2::SelHoles* holes = narrow ? &narrow_holes_ : &wide_holes_;
  os2::SelSetHoles(m.sel, linear_ ? &*linear_ : holes, address);
  *ptr = MAKEP(m.sel, 0);
  places_[m.sel] = static_cast<USHORT>(mappings_.size() + 1);
  mappings_.push_back(std::move(m));
  return NO_ERROR;
}

// Releases the mapping that ptr is, if it maps address; anything else is refused.
USHORT Driver::Unmap(uint64_t address, FARPTR ptr) {
  const SEL sel = SELECTOROF(ptr);
  const USHORT place = places_[sel];
  if (place == 0 || OFFSETOF(ptr) != 0 || mappings_[place - 1].address != address) {
    return ERROR_INVALID_PARAMETER;
  }
  os2::SelFree(sel);
  const bool narrow = mappings_[place - 1].narrow;
  const std::vector<PhysRange> shown = std::move(mappings_[place - 1].shown);
  KeepBuffer(&mappings_[place - 1]);
  // The last mapping takes the released one's place.
  places_[mappings_.back().sel] = place;
  mappings_[place - 1] = std::move(mappings_.back());
  mappings_.pop_back();
  places_[sel] = 0;
  if (linear_) {
    // What a linear window showed in whole windows' worth (pages of 2 MB and more, not the
    // scattered 4 KB pages, which would cost a give-back each) of bytes the source stores.
    for (const PhysRange& range : shown) {
      BYTE fill = 0;
      const bool stored = source_->UnheldSpan(range.address, &fill) < range.length;
      if (range.length >= kWindowBytes && stored) {
        ReleaseBehind({range.address, range.address + range.length});
      }
    }
  } else {
    ReleaseBehind(ShownSpan(address, narrow));
  }
  return NO_ERROR;
}

// Adds the physical addresses a released mapping showed to the released ones, and has the
// source give back the memory behind those gathered, where no live mapping shows it, once
// they are enough.
void Driver::ReleaseBehind(AddressSpan window) {
  if (window.empty()) return;
  const AddressSpan done = released_.Add(window);
  if (done.empty()) return;
  std::vector<AddressSpan> live;
  for (const Mapping& m : mappings_) {
    if (!linear_) live.push_back(ShownSpan(m.address, m.narrow));
    for (const PhysRange& range : m.shown) {
      live.push_back({range.address, range.address + range.length});
    }
  }
  for (const AddressSpan& part : Uncovered(done, std::move(live))) {
    source_->Release(part.begin, part.end - part.begin);
  }
}

// Maps the table the source reports and leaves its address in *address. When the source
// has none, or a request of the form cannot carry its address, maps *address again
// instead, so the caller's view stays where it was.
USHORT Driver::MapTable(DescriptorTable table, bool narrow, uint64_t* address, FARPTR* ptr) {
  uint64_t found = 0;
  USHORT rc = FindTable(table, &found);
  if (rc == NO_ERROR && found > HighestMap(narrow)) {
    rc = ERROR_BUFFER_OVERFLOW;
  }
  if (rc == NO_ERROR) {
    *address = found;
    return Map(found, narrow, ptr);
  }
  Map(*address, narrow, ptr);
  return rc;
}

// The chosen CPU's table: its linear base in a linear space, else its physical address as
// the source finds it; the given CPU has no tables and no TR or LDTR (TableBase refuses
// them, in either space).
USHORT Driver::FindTable(DescriptorTable table, uint64_t* address) {
  if (!linear_ && !given_) return source_->FindTable(table, cpu_, address);
  CpuState state;
  const USHORT rc = ReadCpu(cpu_, &state);
  if (rc != NO_ERROR) return rc;
  return TableBase(state, table, address);
}

// The memory of the mapping's window as the source holds it now: the source's own or a
// filled block where that holds the whole window, else the mapping's buffer with the
// window's bytes copied in.
const BYTE* Driver::WindowOf(Mapping* mapping) {
  if (linear_) {
    GiveBuffer(mapping);
    const BYTE* window =
        linear_->Window(mapping->address, kWindowBytes, mapping->copy.get(), &mapping->shown);
    if (window != mapping->copy.get()) KeepBuffer(mapping);
    return window;
  }
  if (const BYTE* direct = DirectWindow(*mapping)) {
    KeepBuffer(mapping);
    return direct;
  }
  GiveBuffer(mapping);
  CopyWindow(*mapping, mapping->copy.get());
  return mapping->copy.get();
}

// Gives the mapping a buffer for its window's copy, a spare one where there is one.
void Driver::GiveBuffer(Mapping* mapping) {
  if (mapping->copy) return;
  if (spare_buffers_.empty()) {
    mapping->copy = std::make_unique_for_overwrite<BYTE[]>(kWindowBytes);
  } else {
    mapping->copy = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
  }
}

// The memory of the mapping's window when one run holds all of it; nullptr when the
// window must be copied.
const BYTE* Driver::DirectWindow(const Mapping& mapping) const {
  const HostRun run = RunInWindow(mapping, 0);
  if (run.length < kWindowBytes) return nullptr;
  if (run.bytes) return run.bytes;
  return run.fill == 0x00 ? kZeros.data() : kUnpopulated.data();
}

// Copies the mapping's window run by run into out, the bytes not stored as they read.
void Driver::CopyWindow(const Mapping& mapping, BYTE* out) const {
  for (uint64_t done = 0; done < kWindowBytes;) {
    const HostRun run = RunInWindow(mapping, done);
    const uint64_t n = std::min(run.length, kWindowBytes - done);
    WriteRun(run, n, out + done);
    done += n;
  }
}

// The run of the space at offset of the mapping's window, no longer than the addresses
// of the mapping's form run on: a 32-bit mapping's bytes past 2^32 are those from 0 on, a
// 64-bit mapping's past kSpaceEnd a hole.
HostRun Driver::RunInWindow(const Mapping& mapping, uint64_t offset) const {
  const uint64_t at =
      mapping.narrow ? (mapping.address + offset) % kFourGb : mapping.address + offset;
  const uint64_t end = FormEnd(mapping.narrow);
  if (at >= end) return {nullptr, ToTheTop(at)};
  const HostRun run = source_->RunAt(at);
  return {run.bytes, std::min(run.length, end - at), run.fill};
}

// Keeps the mapping's buffer, if it has one, for the next window that is copied.
void Driver::KeepBuffer(Mapping* mapping) {
  if (mapping->copy) spare_buffers_.push_back(std::move(mapping->copy));
}

// The source's holes within length, going on at 0 past 2^32 for a 32-bit mapping and
// reaching past kSpaceEnd for a 64-bit one.
ULONG Driver::Holes::UnheldRun(uint64_t address, ULONG length) const {
  const uint64_t end = FormEnd(narrow_);
  const uint64_t at = narrow_ ? address % kFourGb : address;
  if (at >= end) return length;
  const uint64_t below = std::min<uint64_t>(length, end - at);
  const uint64_t run = (*source_)->UnheldRun(at, below);
  if (run < below || below == length) return static_cast<ULONG>(run);
  const uint64_t rest = length - below;
  return static_cast<ULONG>(run + (narrow_ ? (*source_)->UnheldRun(0, rest) : rest));
}

// The source's run of bytes not stored from address, up to 2^32 for a 32-bit mapping, and
// for a 64-bit one a hole that reaches kSpaceEnd running on to the top.
uint64_t Driver::Holes::UnheldSpan(uint64_t address, BYTE* fill) const {
  const uint64_t at = narrow_ ? address % kFourGb : address;
  if (at >= kSpaceEnd) {
    *fill = 0xFF;
    return ToTheTop(at);
  }
  const uint64_t span = (*source_)->UnheldSpan(at, fill);
  if (narrow_) return std::min(span, kFourGb - at);
  if (span > 0 && *fill == 0xFF && at + span == kSpaceEnd) return ToTheTop(at);
  return span;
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

// Carries out a request of the reference or of snapshots, checking the packets it uses.
USHORT Driver::ReferenceRequest(USHORT function, void* parms, void* data) {
  switch (function) {
    case kFnReferenceInfo:
      if (!data) return ERROR_INVALID_PARAMETER;
      FillReferenceInfo(static_cast<REFINFO*>(data));
      return NO_ERROR;
    case kFnBeginSnapshot:
      return BeginSnapshot();
    case kFnSnapshotProgress:
      if (!data) return ERROR_INVALID_PARAMETER;
      return SnapshotProgress(static_cast<SNAPINFO*>(data));
    default:
      break;
  }
  if (!parms || !data) return ERROR_INVALID_PARAMETER;
  if (!reference_) {
    if (function == kFnMapReference64) *static_cast<FARPTR*>(data) = 0;
    return ERROR_FILE_NOT_FOUND;
  }
  return reference_->IOCtl(kCategory, function == kFnMapReference64 ? kFnMap64 : kFnUnmap64,
                           parms, data);
}

// Fills info with what the reference is: none, or its name and last address.
void Driver::FillReferenceInfo(REFINFO* info) const {
  *info = {};
  if (!reference_) return;
  std::memcpy(info->name, reference_->name_.data(), reference_->name_.size());
  info->last = reference_->last_address_;
  info->set = 1;
}

// Starts a snapshot of the source into a new file, unless one is being taken.
USHORT Driver::BeginSnapshot() {
  if (snapshot_ && snapshot_->state() == Snapshot::State::kRunning) return ERROR_NOT_READY;
  snapshot_ = std::make_unique<Snapshot>();
  snapshot_taken_ = local_time_();
  std::string why;
  const uint64_t end = std::min(last_address_, kSpaceEnd - 1) + 1;
  if (!snapshot_->Begin(source_.get(), end, snapshot_dir_, SnapshotStem(name_), snapshot_taken_,
                        &why)) {
    report_.Report("KESTRIN: snapshot failed: " + why);
    return ERROR_WRITE_FAULT;
  }
  return NO_ERROR;
}

// Takes the snapshot on by a step, makes it the reference once it is done, and tells
// where it is.
USHORT Driver::SnapshotProgress(SNAPINFO* info) {
  *info = {};
  if (!snapshot_) return NO_ERROR;
  if (snapshot_->state() == Snapshot::State::kRunning) {
    std::vector<PhysRange> written;
    std::string why;
    const Snapshot::State state = snapshot_->Advance(kSnapshotStepBytes, &written, &why);
    for (const PhysRange& range : written) {
      ReleaseBehind({range.address, range.address + range.length});
    }
    if (state == Snapshot::State::kFailed) report_.Report("KESTRIN: snapshot failed: " + why);
    if (state == Snapshot::State::kDone) TakeSnapshotAsReference(snapshot_taken_);
  }
  info->state = StateNumber(snapshot_->state());
  info->percent = static_cast<USHORT>(snapshot_->percent());
  info->doneBytes = snapshot_->done_bytes();
  info->totalBytes = snapshot_->total_bytes();
  return snapshot_->state() == Snapshot::State::kFailed ? ERROR_WRITE_FAULT : NO_ERROR;
}

// Opens the finished snapshot as core: and makes it the reference, named by the time it
// was taken; a file that does not open fails the snapshot, the reference kept.
void Driver::TakeSnapshotAsReference(const std::tm& taken) {
  std::string why;
  std::unique_ptr<MemorySource> core = CoreSource::Open(snapshot_->path(), &why);
  if (!core) {
    snapshot_->Fail();
    report_.Report("KESTRIN: snapshot failed: " + why);
    return;
  }
  SetReference(std::move(core), SnapshotClock(taken));
}

// Makes source the reference, named name: a driver of its own, opened as often as this
// one, or the one there, whose live mappings then show it.
void Driver::SetReference(std::unique_ptr<MemorySource> source, const std::string& name) {
  if (reference_) {
    reference_->Adopt(std::move(source), name);
    return;
  }
  reference_ = std::make_unique<Driver>(std::move(source), name, std::nullopt);
  reference_->opens_ = opens_;
}

// Shows source, named name, in place of the source held, under the live mappings of its
// physical space.
void Driver::Adopt(std::unique_ptr<MemorySource> source, const std::string& name) {
  source_ = std::move(source);
  last_address_ = source_->LastAddress();
  name_ = Printable(name);
  released_ = ReleaseBatch();
  for (Mapping& m : mappings_) os2::SelSetBase(m.sel, WindowOf(&m));
}

}  // namespace kestrin

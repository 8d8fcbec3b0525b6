// A memory device for the program's tests: 16 MB of memory that the test fills, and bytes
// planted above it in a space whose last address the test sets (up to 2^52 - 1), served
// under "KESTRIN$" with the driver's requests in their 32-bit and 64-bit forms, with the
// holes and zero runs the test describes, and a log of every request it receives. With
// CPUs described it also serves their linear spaces over hand-written page mappings
// (linear page to physical frame of the 16 MB, absent where none is given), the lookups,
// a walk the test writes, their TSS and LDT, and the source's name and state.
#ifndef QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H
#define QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H

#include <os2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/memory_device.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace testing_program {

constexpr ULONG kMemorySize = 0x1000000;
constexpr ULONG kMapLimit = 0xFFFF;
constexpr ULONG kGdtAddress = 0x00FA0000;
constexpr ULONG kIdtAddress = 0x00FB0800;
// The highest address a 64-bit map takes: its window ends at 2^64 - 1.
constexpr uint64_t kHighestWideMap = ~uint64_t{0} - kMapLimit;

// One request as the device saw it: the address before and after, the pointer after.
struct Request {
  USHORT function;
  uint64_t address_in;
  uint64_t address_out;
  FARPTR pointer_in;
  FARPTR pointer_out;
  bool operator==(const Request&) const = default;
};

// A run of addresses, begin included, end not, that the memory does not hold: its bytes
// read fill, 0xFF (a hole) or 0x00 (zeros not stored).
struct AddressRun {
  uint64_t begin;
  uint64_t end;
  BYTE fill = 0xFF;
};

// Runs of addresses described to the selector table: UnheldRun tells of the holes (0xFF)
// within a length, UnheldSpan of a whole run of either fill.
class HoleRuns : public os2::SelHoles {
 public:
  explicit HoleRuns(const std::vector<AddressRun>* runs) : runs_(runs) {}
  ULONG UnheldRun(uint64_t address, ULONG length) const override {
    const AddressRun* run = RunAt(address);
    if (!run || run->fill != 0xFF) return 0;
    return static_cast<ULONG>(std::min<uint64_t>(run->end - address, length));
  }
  uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override {
    const AddressRun* run = RunAt(address);
    if (!run) return 0;
    *fill = run->fill;
    return run->end - address;
  }

 private:
  // The run that holds address, or null.
  const AddressRun* RunAt(uint64_t address) const {
    for (const AddressRun& run : *runs_) {
      if (address >= run.begin && address < run.end) return &run;
    }
    return nullptr;
  }
  const std::vector<AddressRun>* runs_;
};

// The processor state of one CPU: its paging mode, its CR3 and where its tables lie, in
// the physical space and in its linear space; its TSS and LDT lie at one address in either
// space, 0 standing for a null selector.
struct CpuState {
  USHORT mode = PAGING_OFF;
  uint64_t cr3 = 0;
  uint64_t gdt = kGdtAddress;
  uint64_t gdt_linear = kGdtAddress;
  uint64_t idt_linear = kIdtAddress;
  uint64_t tss = 0;
  uint64_t ldt = 0;
};

// The bytes of a linear space: each present 4 KB page's frame in the 16 MB memory, by
// linear page. Every other page is absent (unheld, reading 0xFF); with paging off linear
// is physical. Counts the UnheldSpan questions it answers.
class LinearPages : public os2::SelHoles {
 public:
  static constexpr uint64_t kPage = 0x1000;
  std::map<uint64_t, uint64_t> frames;  // linear page -> physical frame
  mutable int span_asks = 0;

  // The physical address that linear maps to, or false when its page is absent.
  bool Translate(uint64_t linear, uint64_t* physical) const {
    auto it = frames.find(linear & ~(kPage - 1));
    if (it == frames.end()) return false;
    *physical = it->second + (linear & (kPage - 1));
    return true;
  }
  // The bytes from address on, at most limit, up to the next present page.
  uint64_t AbsentFrom(uint64_t address, uint64_t limit) const {
    uint64_t physical = 0;
    if (Translate(address, &physical)) return 0;
    auto next = frames.upper_bound(address);
    const uint64_t span = next == frames.end() ? 0 - address : next->first - address;
    return span == 0 || span > limit ? limit : span;
  }
  ULONG UnheldRun(uint64_t address, ULONG length) const override {
    return static_cast<ULONG>(AbsentFrom(address, length));
  }
  uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override {
    ++span_asks;
    *fill = 0xFF;
    return AbsentFrom(address, ~uint64_t{0});
  }
};

// The memory and the request log, shared by the test and the device.
struct RecordedMemory {
  // 64 KB beyond the 16 MB space read as 0xFF, as unpopulated memory does.
  std::vector<BYTE> bytes = std::vector<BYTE>(kMemorySize + kMapLimit + 1, 0xFF);
  // The bytes planted at and above 16 MB; every other address there reads 0xFF.
  std::map<uint64_t, BYTE> planted;
  // The answer to 0x44 and 0x54: the result, and the last address of the space, which
  // they report even with an error. A last address above 0xFFFFFFFF makes 0x44 answer
  // ERROR_BUFFER_OVERFLOW with its packet untouched. A 32-bit map above it is refused;
  // a 64-bit one reads 0xFF there.
  USHORT last_address_rc = NO_ERROR;
  uint64_t last_address = kMemorySize - 1;
  // Where 0x42 and 0x52 find the GDT; 0x42 refuses one at or above 4 GB with
  // ERROR_BUFFER_OVERFLOW, leaving the address as it was and mapping it afresh.
  uint64_t gdt_address = kGdtAddress;
  // The holes each mapping describes to the selector table: none, or these runs (which
  // should read 0xFF).
  std::vector<AddressRun> holes;
  std::vector<Request> log;
  int opens = 0;
  int closes = 0;
  // Called with each request once it is logged, when set.
  std::function<void(const Request&)> on_request;
  // The CPUs with processor state; none refuses 0x60 to 0x64 with ERROR_BAD_COMMAND.
  std::vector<CpuState> cpus;
  // The linear space every CPU shares (with its own mode and CR3).
  LinearPages linear;
  // The answer to 0x64, whatever address it is asked about.
  WALKINFO walk = {};
  // The answer to 0x65, which is asked every tick: counted, not logged.
  std::string source_name;
  USHORT gone = 0;
  int source_asks = 0;
  // The questions about the reference (0x6B, asked at start-up and after a snapshot): this
  // memory has none to give, and they are counted, not logged.
  int reference_asks = 0;
  // The space shown: the chosen CPU and whether its linear space is shown.
  USHORT cpu = 0;
  bool linear_shown = false;
  // The mappings made and not yet released.
  int live_mappings = 0;

  // Writes text into memory at address, at any address of the space.
  void Put(uint64_t address, const void* data, size_t length) {
    const BYTE* from = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < length; ++i) {
      uint64_t at = address + i;
      if (at < bytes.size()) bytes[at] = from[i];
      if (at >= kMemorySize) planted[at] = from[i];
    }
  }
  // The functions of the logged requests, in order.
  std::vector<USHORT> Functions() const {
    std::vector<USHORT> f;
    for (const Request& r : log) f.push_back(r.function);
    return f;
  }
  // The addresses that the logged requests of one function passed in, in order, as
  // Address (32-bit, for the 32-bit functions, by default).
  template <typename Address = ULONG>
  std::vector<Address> AddressesOf(USHORT function) const {
    std::vector<Address> a;
    for (const Request& r : log) {
      if (r.function == function) a.push_back(static_cast<Address>(r.address_in));
    }
    return a;
  }
};

// The device: maps by allocating a selector over the memory, releases by freeing it. A
// mapping below 16 MB points into the 16 MB, one at or above it into a window of its own
// when bytes are planted there or a run of zeros is described there (it reads them), and
// into a shared block of 0xFF otherwise.
class RecordingMemoryDevice : public os2::CharDevice {
 public:
  explicit RecordingMemoryDevice(RecordedMemory* memory) : memory_(memory) {}
  USHORT Open() override {
    ++memory_->opens;
    return NO_ERROR;
  }
  void Close() override { ++memory_->closes; }
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override {
    if (category != 0x80) return ERROR_INVALID_CATEGORY;
    const bool cpu_table = function == DEVFN_MAP_TSS64 || function == DEVFN_MAP_LDT64;
    if (function >= DEVFN_QUERY_CPUS && !cpu_table) return SpaceRequest(function, parms, data);
    const bool wide = function >= 0x50;
    uint64_t address = wide ? *static_cast<uint64_t*>(parms) : *static_cast<ULONG*>(parms);
    FARPTR* pointer = static_cast<FARPTR*>(data);
    Request r{function, address, 0, *pointer, 0};
    USHORT rc = NO_ERROR;
    switch (function) {
      case 0x40:
      case 0x50:
        rc = Map(address, wide, pointer);
        break;
      case 0x41:
      case 0x51:
        rc = os2::SelFree(SELECTOROF(*pointer)) ? NO_ERROR : ERROR_INVALID_PARAMETER;
        if (rc == NO_ERROR) --memory_->live_mappings;
        windows_.erase(SELECTOROF(*pointer));
        break;
      case 0x42:
      case 0x52:
        rc = MapTable(TableAddress(true), wide, &address, pointer);
        break;
      case 0x43:
      case 0x53:
        rc = MapTable(TableAddress(false), wide, &address, pointer);
        break;
      case DEVFN_MAP_TSS64:
      case DEVFN_MAP_LDT64:
        rc = MapCpuTable(function == DEVFN_MAP_TSS64, &address, pointer);
        break;
      case 0x44:
      case 0x54:
        rc = memory_->last_address_rc;
        if (!wide && LastAddress() > 0xFFFFFFFF) {
          rc = ERROR_BUFFER_OVERFLOW;
        } else {
          address = LastAddress();
        }
        break;
      default:
        rc = ERROR_BAD_COMMAND;
    }
    if (wide) {
      *static_cast<uint64_t*>(parms) = address;
    } else {
      *static_cast<ULONG*>(parms) = static_cast<ULONG>(address);
    }
    r.address_out = address;
    r.pointer_out = *pointer;
    memory_->log.push_back(r);
    if (memory_->on_request) memory_->on_request(r);
    return rc;
  }

 private:
  // The chosen CPU, when there is processor state.
  const CpuState* Chosen() const {
    return memory_->cpus.empty() ? nullptr : &memory_->cpus[memory_->cpu];
  }
  // The linear space is shown in a mode with tables.
  bool Paged() const { return memory_->linear_shown && Chosen()->mode != PAGING_OFF; }
  // The last address of the space shown.
  uint64_t LastAddress() const {
    if (!memory_->linear_shown) return memory_->last_address;
    return Chosen()->mode >= PAGING_LONG4 ? ~uint64_t{0} : 0xFFFFFFFF;
  }
  // Where the GDT (or the IDT) of the space shown lies.
  uint64_t TableAddress(bool gdt) const {
    const CpuState* cpu = Chosen();
    if (memory_->linear_shown) return gdt ? cpu->gdt_linear : cpu->idt_linear;
    if (!gdt) return kIdtAddress;
    return cpu ? cpu->gdt : memory_->gdt_address;
  }
  // The requests 0x60 to 0x65, logged with the address or CPU they are about.
  USHORT SpaceRequest(USHORT function, void* parms, void* data) {
    if (function == DEVFN_REFERENCE_INFO) {
      ++memory_->reference_asks;
      return ERROR_BAD_COMMAND;
    }
    const CpuState* cpu = Chosen();
    Request r{function, 0, 0, 0, 0};
    USHORT rc = cpu || function == DEVFN_SOURCE_INFO ? NO_ERROR : ERROR_BAD_COMMAND;
    if (rc == NO_ERROR) {
      switch (function) {
        case DEVFN_QUERY_CPUS:
          *static_cast<ULONG*>(parms) = static_cast<ULONG>(memory_->cpus.size());
          break;
        case DEVFN_SET_SPACE:
          rc = SetSpace(static_cast<SPACEINFO*>(parms), &r);
          break;
        case DEVFN_LINEAR_OF:
        case DEVFN_PHYSICAL_OF: {
          auto* pair = static_cast<ADDRPAIR*>(parms);
          r.address_in = pair->in;
          const bool found =
              function == DEVFN_LINEAR_OF ? LinearOf(pair->in, &pair->out)
                                          : Translate(pair->in, &pair->out);
          rc = found ? NO_ERROR : ERROR_FILE_NOT_FOUND;
          r.address_out = pair->out;
          break;
        }
        case DEVFN_WALK:
          r.address_in = *static_cast<uint64_t*>(parms);
          *static_cast<WALKINFO*>(data) = memory_->walk;
          break;
        case DEVFN_SOURCE_INFO: {
          auto* info = static_cast<SOURCEINFO*>(data);
          std::snprintf(info->name, sizeof info->name, "%s", memory_->source_name.c_str());
          info->gone = memory_->gone;
          break;
        }
        default:
          rc = ERROR_BAD_COMMAND;
      }
    }
    if (function == DEVFN_SOURCE_INFO) {
      ++memory_->source_asks;
      return rc;
    }
    memory_->log.push_back(r);
    if (memory_->on_request) memory_->on_request(r);
    return rc;
  }
  // Changes the space shown, refusing a CPU out of range and live mappings.
  USHORT SetSpace(SPACEINFO* space, Request* r) {
    r->address_in = space->cpu;
    r->address_out = space->linear;
    if (space->cpu >= memory_->cpus.size()) return ERROR_INVALID_PARAMETER;
    if (memory_->live_mappings != 0) return ERROR_NOT_READY;
    memory_->cpu = space->cpu;
    memory_->linear_shown = space->linear != 0;
    space->mode = Chosen()->mode;
    space->cr3 = Chosen()->cr3;
    space->last = LastAddress();
    return NO_ERROR;
  }
  // The physical address linear maps to in the chosen CPU's space.
  bool Translate(uint64_t linear, uint64_t* physical) const {
    if (Chosen()->mode == PAGING_OFF) {
      *physical = linear;
      return linear <= 0xFFFFFFFF;
    }
    return memory_->linear.Translate(linear, physical);
  }
  // The lowest linear address that maps physical.
  bool LinearOf(uint64_t physical, uint64_t* linear) const {
    if (Chosen()->mode == PAGING_OFF) {
      *linear = physical;
      return physical <= 0xFFFFFFFF;
    }
    for (const auto& [page, frame] : memory_->linear.frames) {
      if (physical >= frame && physical - frame < LinearPages::kPage) {
        *linear = page + (physical - frame);
        return true;
      }
    }
    return false;
  }
  // A window of a paged linear space: each byte through its page, 0xFF where the page is
  // absent or the window runs past 2^64.
  SEL MapLinear(uint64_t address) {
    std::vector<BYTE> window(kMapLimit + 1, 0xFF);
    for (uint64_t i = 0; i <= kMapLimit && address + i >= address; ++i) {
      uint64_t physical = 0;
      if (memory_->linear.Translate(address + i, &physical) && physical < kMemorySize) {
        window[i] = memory_->bytes[physical];
      }
    }
    SEL sel = os2::SelAlloc(window.data(), kMapLimit);
    windows_[sel] = std::move(window);
    os2::SelSetHoles(sel, &memory_->linear, address);
    return sel;
  }
  // Maps the table at table into *address, or maps *address afresh when a 32-bit request
  // cannot carry the table's address.
  USHORT MapTable(uint64_t table, bool wide, uint64_t* address, FARPTR* pointer) {
    if (!wide && table > 0xFFFFFFFF) {
      Map(*address, wide, pointer);
      return ERROR_BUFFER_OVERFLOW;
    }
    *address = table;
    return Map(*address, wide, pointer);
  }
  // Maps the chosen CPU's TSS (or LDT) into *address, or maps *address afresh when there is
  // no processor state (ERROR_BAD_COMMAND) or the selector is null (ERROR_FILE_NOT_FOUND).
  USHORT MapCpuTable(bool tss, uint64_t* address, FARPTR* pointer) {
    const CpuState* cpu = Chosen();
    const uint64_t table = !cpu ? 0 : tss ? cpu->tss : cpu->ldt;
    if (table == 0) {
      Map(*address, true, pointer);
      return cpu ? ERROR_FILE_NOT_FOUND : ERROR_BAD_COMMAND;
    }
    *address = table;
    return Map(*address, true, pointer);
  }
  USHORT Map(uint64_t address, bool wide, FARPTR* pointer) {
    if (address > (memory_->linear_shown ? LastAddress()
                   : wide               ? kHighestWideMap
                                        : memory_->last_address)) {
      *pointer = 0;
      return ERROR_INVALID_PARAMETER;
    }
    ++memory_->live_mappings;
    if (Paged()) {
      *pointer = MAKEP(MapLinear(address), 0);
      return NO_ERROR;
    }
    const uint64_t end = address + kMapLimit + 1;
    auto planted = memory_->planted.lower_bound(address);
    const bool plants = planted != memory_->planted.end() && planted->first < end;
    SEL sel = 0;
    if (address < kMemorySize) {
      sel = os2::SelAlloc(memory_->bytes.data() + address, kMapLimit);
    } else if (!plants && !ZerosMeet(address, end)) {
      sel = os2::SelAlloc(unpopulated_.data(), kMapLimit);
    } else {
      std::vector<BYTE> window(kMapLimit + 1, 0xFF);
      for (const AddressRun& run : memory_->holes) {
        if (run.fill != 0) continue;
        for (uint64_t at = std::max(run.begin, address); at < std::min(run.end, end); ++at) {
          window[at - address] = 0;
        }
      }
      for (; planted != memory_->planted.end() && planted->first < end; ++planted) {
        window[planted->first - address] = planted->second;
      }
      sel = os2::SelAlloc(window.data(), kMapLimit);
      windows_[sel] = std::move(window);
    }
    if (!memory_->holes.empty()) os2::SelSetHoles(sel, &holes_, address);
    *pointer = MAKEP(sel, 0);
    return NO_ERROR;
  }
  // True when a described run of zeros meets begin..end (end not included).
  bool ZerosMeet(uint64_t begin, uint64_t end) const {
    return std::any_of(memory_->holes.begin(), memory_->holes.end(), [&](const AddressRun& r) {
      return r.fill == 0 && r.begin < end && begin < r.end;
    });
  }
  RecordedMemory* memory_;
  const HoleRuns holes_{&memory_->holes};
  const std::vector<BYTE> unpopulated_ = std::vector<BYTE>(kMapLimit + 1, 0xFF);
  std::map<SEL, std::vector<BYTE>> windows_;  // the windows over planted bytes, by selector
};

// Registers a recording device over memory under "KESTRIN$".
inline void RegisterRecordingDevice(RecordedMemory* memory) {
  os2::DevRegister("KESTRIN$", std::make_unique<RecordingMemoryDevice>(memory));
}

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_RECORDING_MEMORY_H

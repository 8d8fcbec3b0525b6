// The QEMU source laid out by its guest's memory map, against fake QEMUs that answer
// QEMU's real maps (mtree_outputs.h): the RAM file at the map's offsets above 4 GB too,
// ROM and video RAM fetched, I/O never asked of QEMU, when the map is read, a map that
// changes, a map that cannot be read, descriptor tables above 4 GB, and the RAM file's
// pages given back at the map's offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "driver_device.h"
#include "fake_peer.h"
#include "kestrin/qemu_source.h"
#include "mtree_outputs.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "source_updates.h"

namespace {

using kestrin::QemuSource;
using qemu_test::FakeGuest;
using qemu_test::FakePeer;
using qemu_test::FakeQemu;
using qemu_test::OpenOver;
using qemu_test::QmpLog;
using qemu_test::RamMarker;
using qemu_test::SourceBytes;

constexpr uint64_t kMb = uint64_t{1} << 20;
constexpr uint64_t kGb = uint64_t{1} << 30;
constexpr uint64_t kWindow = 0x10000;

// How many times the log asked for the map.
int MapReads(const QmpLog& log) {
  int reads = 0;
  for (const nlohmann::json& request : log.Requests()) {
    if (request.value("/arguments/command-line"_json_pointer, "") == "info mtree -f") ++reads;
  }
  return reads;
}

// Where an address of the space lies: at a file offset, or in a hole of a given length.
constexpr uint64_t kHole = UINT64_MAX;
struct Place {
  uint64_t address;
  uint64_t offset;  // kHole for a hole
  uint64_t run;     // the length of the run there
};

TEST(QemuSourceMap, TheRamFileLiesAtTheMapsAddressesAndOffsetsAboveFourGbToo) {
  const struct {
    const char* output;
    uint64_t ram_end;
    std::vector<Place> places;
  } rows[] = {
      {"pc_5g_start",
       0x180000000,
       {{0x0, 0x0, 0xC0000},  // with the device window, which lies in the same run
        {0x100000, 0x100000, 0xBFF00000},
        {0xBFFFF000, 0xBFFFF000, 0x1000},
        {0xC0000000, kHole, 0x3FFC0000},  // up to the BIOS at the top of 4 GB
        {0xFEC00000, kHole, 0x13C0000},   // the I/O APIC
        {0x100000000, 0xC0000000, 0x80000000},
        {0x17FFFF000, 0x13FFFF000, 0x1000},
        {0x180000000, kHole, UINT64_MAX - 0x180000000 + 1}}},
      {"q35_5g_start",
       0x1C0000000,
       {{0x7FFFF000, 0x7FFFF000, 0x1000},
        {0x80000000, kHole, 0x7FFC0000},
        {0x100000000, 0x80000000, 0xC0000000},
        {0x1BFFFF000, 0x13FFFF000, 0x1000}}},
      // The firmware's copies of its ROMs lie in the RAM file, the RAM and the device window
      // in one run.
      {"pc_5g_booted_e1000",
       0x180000000,
       {{0x90000, 0x90000, 0xBFF70000},
        {0xF0000, 0xF0000, 0xBFF10000},
        {0x100000000, 0xC0000000, 0x80000000}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    qemu_test::FakeRamFile ram(5 * kGb);
    for (const Place& place : row.places) {
      if (place.offset != kHole) qemu_test::WriteRamMarker(ram.bytes(), place.offset);
    }
    FakePeer peer(FakeQemu(qemu_test::MappedGuest(ram.path(), 5 * kGb, row.output, nullptr)));
    std::unique_ptr<QemuSource> source = OpenOver(peer.path());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->RamEnd(), row.ram_end);
    for (const Place& place : row.places) {
      const kestrin::HostRun run = source->RunAt(place.address);
      EXPECT_EQ(run.length, place.run) << std::hex << place.address;
      if (place.offset == kHole) {
        EXPECT_EQ(run.bytes, nullptr) << std::hex << place.address;
      } else {
        ASSERT_NE(run.bytes, nullptr) << std::hex << place.address;
        EXPECT_EQ(std::vector<uint8_t>(run.bytes, run.bytes + 16), RamMarker(place.offset))
            << std::hex << place.address;
      }
    }
  }
}

TEST(QemuSourceMap, TheLastAddressIsTheRamsRounded) {
  const struct {
    const char* output;
    uint64_t ram_bytes;
    ULONG last;
  } rows[] = {
      {"pc_64m_start", 64 * kMb, 0x3FFFFFF},  // the BIOS at the top of 4 GB lies past it
      {"q35_64m_start", 64 * kMb, 0x3FFFFFF},
  };
  for (const auto& row : rows) {
    qemu_test::FakeRamFile ram(row.ram_bytes);
    FakePeer peer(FakeQemu(qemu_test::MappedGuest(ram.path(), row.ram_bytes, row.output, nullptr)));
    std::unique_ptr<QemuSource> source = OpenOver(peer.path());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->LastAddress(), row.last) << row.output;
  }
}

// The bytes a window at address must show over the 64 MB guest of pc_64m_start: the RAM
// file's zeros, the fake QEMU's copy of ROM and of the VGA window, 0xFF elsewhere.
std::vector<uint8_t> ExpectedWindow(uint64_t address) {
  std::vector<uint8_t> window;
  for (uint64_t a = address; a < address + kWindow; ++a) {
    const bool ram = a < 0xA0000 || (a >= 0x100000 && a < 64 * kMb);
    const bool fetched = (a >= 0xA0000 && a < 0x100000) || a >= 0xFFFC0000;
    window.push_back(ram ? 0 : fetched ? qemu_test::CopyByte(a, 0) : 0xFF);
  }
  return window;
}

TEST(QemuSourceMap, AMapFetchesTheRomAndTheVgaWindowItCoversAndNeverADevice) {
  using Spans = std::vector<std::pair<uint64_t, uint64_t>>;
  const struct {
    const char* name;
    ULONG address;
    Spans fetched;
  } rows[] = {
      {"RAM", 0x1000, {}},
      {"RAM into the VGA window", 0x9FFF0, {{0xA0000, 0xAFFF0}}},
      {"the end of pc.rom and the start of pc.bios", 0xDFFF0, {{0xDFFF0, 0xE0000}, {0xE0000, 0xEFFF0}}},
      {"the BIOS below 1 MB", 0xF0000, {{0xF0000, 0x100000}}},
      {"the BIOS into RAM", 0xF8000, {{0xF8000, 0x100000}}},
      {"the I/O APIC", 0xFEC00000, {}},
      {"a gap into the BIOS at the top of 4 GB", 0xFFFB8000, {{0xFFFC0000, 0xFFFC8000}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    os2::VirtualClock clock;
    os2::PlatformStart(&clock, nullptr);
    qemu_test::FakeRamFile ram(64 * kMb);
    QmpLog log;
    FakePeer peer(FakeQemu(qemu_test::MappedGuest(ram.path(), 64 * kMb, "pc_64m_start", &log)));
    qemu_test::DriverDevice device;
    std::string why;
    ASSERT_TRUE(device.InstallAndOpen("qemu:" + peer.path(), &why)) << why;
    ULONG address = row.address;
    FARPTR ptr = 0;
    ASSERT_EQ(device.Request(kestrin::kFnMap, &address, &ptr), NO_ERROR);
    EXPECT_EQ(qemu_test::DriverDevice::Read(ptr, kWindow), ExpectedWindow(row.address));
    EXPECT_EQ(log.Fetched(), row.fetched);
    device.Close();
    os2::PlatformStop();
  }
}

// A source over a fake 64 MB pc guest at start (pc_64m_start), its requests logged.
class QemuSourceOverAGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = OpenOver(peer_.path());
    ASSERT_TRUE(source_);
    EXPECT_EQ(MapReads(log_), 1);  // at connect
  }

  qemu_test::FakeRamFile ram_{64 * kMb};
  QmpLog log_;
  FakePeer peer_{FakeQemu(qemu_test::MappedGuest(ram_.path(), 64 * kMb, "pc_64m_start", &log_))};
  std::unique_ptr<QemuSource> source_;
};

TEST_F(QemuSourceOverAGuest, TheMapIsReadAgainAtMostOnceASecondWhileAFetchedRangeIsMapped) {

  // With only RAM mapped, for ten seconds: never.
  uint64_t now_ms = 0;
  const std::vector<kestrin::PhysRange> ram_mapped = {{0x100000, 0x10000}};
  qemu_test::UpdateUntil(*source_, &now_ms, 100, [&] { return now_ms >= 10000; }, nullptr,
                         ram_mapped);
  EXPECT_EQ(MapReads(log_), 1);

  // With the BIOS mapped: again, and two more readings take at least two seconds.
  const uint64_t start_ms = now_ms;
  const std::vector<kestrin::PhysRange> bios_mapped = {{0xF0000, 0x10000}};
  ASSERT_TRUE(qemu_test::UpdateUntil(*source_, &now_ms, 50, [&] { return MapReads(log_) >= 4; },
                                     nullptr, bios_mapped));
  EXPECT_GE(now_ms - start_ms, 2 * kestrin::kMapRefreshMs);
}

TEST_F(QemuSourceOverAGuest, AMappingAfterAnUpdateReadsTheMapOnceAndTheMappingsAfterItKeepIt) {
  enum class Step { kMap, kUpdate };
  const struct {
    Step step;
    int reads;  // after it
  } steps[] = {
      {Step::kMap, 1},     // the map of the connection is read since the last update
      {Step::kUpdate, 1},  // only RAM is mapped
      {Step::kMap, 2},     // the first mapping after an update: a move, or a search's first chunk
      {Step::kMap, 2},     // the chunks after it
      {Step::kMap, 2},
      {Step::kUpdate, 2},
      {Step::kMap, 3},
  };
  uint64_t now_ms = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i].step == Step::kMap) {
      source_->BringIn({static_cast<ULONG>(0x100000 + i * 0x10000), 0x10000});
    } else {
      source_->Update(now_ms += 125, {{0x100000, 0x10000}});
    }
    EXPECT_EQ(MapReads(log_), steps[i].reads) << "step " << i;
  }
}

// A fake QEMU's map that can be changed while it runs.
class ChangingMap {
 public:
  explicit ChangingMap(std::string lines) : lines_(std::move(lines)) {}
  std::string Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Change(std::string lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ = std::move(lines);
  }

 private:
  mutable std::mutex mutex_;
  std::string lines_;
};

// The lines kept as mtree/NAME.txt with one text replaced by another.
std::string Edited(const std::string& name, const std::string& from, const std::string& to) {
  std::string text = qemu_test::MtreeLines(name);
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(QemuSourceMap, TheLatestMapSaysWhatIsFetchedAndWhatIsNot) {
  const std::string vram = "(prio 1, ram): vga.vram";
  const struct {
    const char* name;
    std::string before, after;
    ULONG window;
    bool ram_after;  // the window shows the RAM file after the change, not a hole
  } rows[] = {
      {"the BIOS copied into RAM by the firmware", qemu_test::MtreeLines("pc_64m_start"),
       qemu_test::MtreeLines("pc_64m_booted_e1000"), 0xF0000, true},
      {"video RAM that becomes a device's registers",
       qemu_test::MtreeLines("pc_64m_booted_e1000"),
       Edited("pc_64m_booted_e1000", vram, "(prio 1, i/o): vga.vram"), 0xFD000000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qemu_test::FakeRamFile ram(64 * kMb);
    std::memset(ram.bytes() + row.window % (64 * kMb), 'R', kWindow);
    QmpLog log;
    ChangingMap map(row.before);
    FakeGuest guest = qemu_test::MappedGuest(ram.path(), 64 * kMb, "pc_64m_start", &log);
    guest.mtree = [&map] { return map.Lines(); };
    FakePeer peer(FakeQemu(guest));
    std::unique_ptr<QemuSource> source = OpenOver(peer.path());
    ASSERT_TRUE(source);
    const std::vector<kestrin::PhysRange> mapped = {{row.window, kWindow}};
    source->BringIn(mapped[0]);
    std::vector<uint8_t> copy;
    for (uint64_t a = row.window; a < row.window + kWindow; ++a) {
      copy.push_back(qemu_test::CopyByte(a, 0));
    }
    EXPECT_EQ(SourceBytes(*source, row.window, kWindow), copy);

    map.Change(row.after);
    const std::vector<uint8_t> after(kWindow, row.ram_after ? 'R' : 0xFF);
    uint64_t now_ms = 0;
    ASSERT_TRUE(qemu_test::UpdateUntil(
        *source, &now_ms, 100, [&] { return SourceBytes(*source, row.window, kWindow) == after; },
        nullptr, mapped));
    const size_t fetches = log.Fetched().size();
    const uint64_t changed_ms = now_ms;
    qemu_test::UpdateUntil(*source, &now_ms, 100, [&] { return now_ms >= changed_ms + 3000; },
                           nullptr, mapped);
    EXPECT_EQ(log.Fetched().size(), fetches) << "fetched what the latest map does not call memory";
    EXPECT_EQ(SourceBytes(*source, row.window, kWindow), after);
  }
}

TEST(QemuSourceMap, AMapThatCannotBeReadLeavesTheLayoutWithoutAMapWithOneLine) {
  const struct {
    const char* name;
    std::string lines;  // "" for a refusal
    const char* reason;
  } rows[] = {
      {"refused", "", "human-monitor-command: no such property"},
      {"not a map", "FlatView #0\n AS \"memory\", root: system\n Root memory region: system\n"
                    "  the guest has no map\n\n",
       "a line of the flat view is not a range: \"  the guest has no map\""},
      {"without the RAM file", qemu_test::MtreeLines("pc_64m_pc_ram_start"),
       "it shows no range of the RAM file's region ram0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qemu_test::FakeRamFile ram(3 * kGb);
    qemu_test::WriteRamMarker(ram.bytes(), 0xF0000);
    qemu_test::WriteRamMarker(ram.bytes(), 0x7FFFFFF0);
    FakeGuest guest = {.mem_path = ram.path(), .ram_bytes = 3 * kGb};
    guest.mtree = [lines = row.lines] { return lines; };
    FakePeer peer(FakeQemu(guest));
    ::testing::internal::CaptureStderr();
    std::unique_ptr<QemuSource> source = OpenOver(peer.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KESTRIN: qemu:" + peer.path() + ": cannot read the guest's memory map (" +
                  row.reason +
                  "); showing the RAM file below 2 GB at offset = address and the device window "
                  "0xA0000-0xBFFFF\n");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->RamEnd(), 2 * kGb);
    EXPECT_EQ(SourceBytes(*source, 0xF0000, 16), RamMarker(0xF0000));
    EXPECT_EQ(SourceBytes(*source, 0x7FFFFFF0, 16), RamMarker(0x7FFFFFF0));
    EXPECT_EQ(source->RunAt(0x80000000).bytes, nullptr);
  }
}

// The "info registers" of a CPU whose GDT and IDT registers hold the given linear bases,
// with paging on or off.
std::string Registers(uint64_t gdt, uint64_t idt, bool paging) {
  char text[200];
  std::snprintf(text, sizeof text,
                "RAX=0000000000000000 RBX=0000000000000000\r\n"
                "GDT=     %016llx 0000007f\r\nIDT=     %016llx 00000fff\r\n"
                "CR0=%08x CR2=0000000000000000 CR3=0000000000001000 CR4=00000020\r\n",
                static_cast<unsigned long long>(gdt), static_cast<unsigned long long>(idt),
                paging ? 0x80000011u : 0x11u);
  return text;
}

TEST(QemuSourceMap, DescriptorTablesAboveFourGbAreFoundAndRefusedIn32Bits) {
  const struct {
    const char* name;
    std::string registers;
    std::string gva2gpa;
    kestrin::DescriptorTable table;
    uint64_t physical;
  } rows[] = {
      {"a GDT above 4 GB", Registers(0x100011000, 0x12000, false), "",
       kestrin::DescriptorTable::kGdt, 0x100011000},
      {"an IDT above 4 GB", Registers(0x11000, 0x17FFFF000, false), "",
       kestrin::DescriptorTable::kIdt, 0x17FFFF000},
      {"an IDT that paging puts above 4 GB", Registers(0x11000, 0xFFFFFFFF80002000, true),
       "gpa: 0x100012000\r\n", kestrin::DescriptorTable::kIdt, 0x100012000},
      {"a GDT below 4 GB", Registers(0x11000, 0x12000, false), "",
       kestrin::DescriptorTable::kGdt, 0x11000},
      {"an IDT that paging puts below 4 GB", Registers(0x11000, 0xC0002000, true),
       "gpa: 0x12000\r\n", kestrin::DescriptorTable::kIdt, 0x12000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    os2::VirtualClock clock;
    os2::PlatformStart(&clock, nullptr);
    qemu_test::FakeRamFile ram(5 * kGb);
    FakeGuest guest = qemu_test::MappedGuest(ram.path(), 5 * kGb, "pc_5g_start", nullptr);
    guest.registers = row.registers;
    guest.gva2gpa = row.gva2gpa;
    FakePeer peer(FakeQemu(guest));
    qemu_test::DriverDevice device;
    std::string why;
    ASSERT_TRUE(device.InstallAndOpen("qemu:" + peer.path(), &why)) << why;
    const USHORT function =
        row.table == kestrin::DescriptorTable::kGdt ? kestrin::kFnMapGdt : kestrin::kFnMapIdt;
    ULONGLONG physical = 0x1234;
    FARPTR ptr = 0;
    EXPECT_EQ(device.Request64(function + kestrin::kFnWideOffset, &physical, &ptr), NO_ERROR);
    EXPECT_EQ(physical, row.physical);
    ULONG address = 0x1234;
    const bool high = row.physical > 0xFFFFFFFFu;
    EXPECT_EQ(device.Request(function, &address, &ptr), high ? ERROR_BUFFER_OVERFLOW : NO_ERROR);
    EXPECT_EQ(address, high ? 0x1234u : row.physical);
    device.Close();
    os2::PlatformStop();
  }
}

TEST(QemuSourceMap, TheDriversThirtyTwoBitTableRequestsRefuseATableAboveFourGb) {
  os2::VirtualClock clock;
  os2::PlatformStart(&clock, nullptr);
  qemu_test::FakeRamFile ram(5 * kGb);
  qemu_test::WriteRamMarker(ram.bytes(), 0x60000);
  FakeGuest guest = qemu_test::MappedGuest(ram.path(), 5 * kGb, "pc_5g_start", nullptr);
  guest.registers = Registers(0x100011000, 0x100012000, false);
  FakePeer peer(FakeQemu(guest));
  qemu_test::DriverDevice device;
  std::string why;
  ASSERT_TRUE(device.InstallAndOpen("qemu:" + peer.path(), &why)) << why;
  for (USHORT function : {kestrin::kFnMapGdt, kestrin::kFnMapIdt}) {
    ULONG address = 0x60000;
    FARPTR ptr = 0;
    EXPECT_EQ(device.Request(function, &address, &ptr), ERROR_BUFFER_OVERFLOW) << function;
    EXPECT_EQ(address, 0x60000u) << function;
    EXPECT_EQ(qemu_test::DriverDevice::Read(ptr, 16), RamMarker(0x60000)) << function;
  }
  device.Close();
  os2::PlatformStop();
}

// The page faults the process has taken, minor and major, as getrusage counts them.
long PageFaults() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Reads a byte of each page of length bytes from address through the source's runs; the
// page faults that took.
long FaultsOfReading(const QemuSource& source, uint64_t address, uint64_t length) {
  const long before = PageFaults();
  const uint64_t page = static_cast<uint64_t>(getpagesize());
  uint8_t sum = 0;
  for (uint64_t at = address; at < address + length; at += page) {
    const kestrin::HostRun run = source.RunAt(at);
    if (run.bytes) sum ^= *static_cast<const volatile uint8_t*>(run.bytes);
  }
  EXPECT_EQ(sum, 0) << "an even number of pages of 0x5A";
  return PageFaults() - before;
}

TEST(QemuSourceMap, TheRamFilesPagesBehindReleasedAddressesAreGivenBackAtTheMapsOffsets) {
  constexpr uint64_t kPart = 32 * kMb;
  constexpr uint64_t kReleased = 0x100000000, kKept = 0x120000000;  // at 0xC0000000, 0xE0000000
  qemu_test::FakeRamFile ram(5 * kGb);
  const std::vector<uint8_t> bytes(kPart, 0x5A);
  const int fd = open(ram.path().c_str(), O_WRONLY | O_CLOEXEC);
  for (uint64_t offset : {uint64_t{0xC0000000}, uint64_t{0xE0000000}}) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
  }
  close(fd);
  FakePeer peer(FakeQemu(qemu_test::MappedGuest(ram.path(), 5 * kGb, "pc_5g_start", nullptr)));
  std::unique_ptr<QemuSource> source = OpenOver(peer.path());
  ASSERT_TRUE(source);
  FaultsOfReading(*source, kReleased, kPart);
  FaultsOfReading(*source, kKept, kPart);
  source->Release(kReleased, kPart);
  EXPECT_GT(FaultsOfReading(*source, kReleased, kPart), 0) << "the pages given back";
  EXPECT_EQ(FaultsOfReading(*source, kKept, kPart), 0) << "the pages kept";
}

}  // namespace

// Real guests of 5 GB on QEMU's pc and q35 machines, their RAM a sparse file in /dev/shm,
// read through the QEMU source as QEMU's memory map lays it out: the RAM above 4 GB where
// QEMU's own "xp" shows it, the BIOS at 0xF0000 as QEMU shows it while the guest is stopped
// at start (ROM) and once the firmware has run (RAM), and the I/O APIC read as 0xFF and
// never asked of QEMU, as the log of every request the source sends shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>
#include <thread>

#include "driver_device.h"
#include "guest_machine.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_source.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "source_updates.h"

namespace {

using namespace qemu_test;

constexpr uint64_t kGuestBytes = uint64_t{5} << 30;
constexpr ULONG kWindow = 0x10000;

// The guest's RAM file mapped shared by the test: what the test writes there is the guest's
// RAM, and the test's process maps the file as QEMU's does (the relay between the source
// and QEMU runs in it).
class RamFileView {
 public:
  explicit RamFileView(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      void* at = mmap(nullptr, kGuestBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      bytes_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
      close(fd);
    }
  }
  ~RamFileView() {
    if (bytes_) munmap(bytes_, kGuestBytes);
  }
  RamFileView(const RamFileView&) = delete;
  RamFileView& operator=(const RamFileView&) = delete;
  uint8_t* bytes() const { return bytes_; }

 private:
  uint8_t* bytes_ = nullptr;
};

// A machine, where its RAM ends, and two addresses of its RAM above 4 GB with the offsets
// that QEMU's map gives them in the RAM file.
struct Machine {
  const char* name;
  uint64_t ram_end;
  uint64_t high_offset;  // of 0x100000000
  uint64_t last_page;    // the address of the RAM's last page, at offset 5 GB - 4 KB
};
// A machine as the test's name shows it.
void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

const Machine kMachines[] = {
    {"pc", 0x180000000, 0xC0000000, 0x17FFFF000},
    {"q35", 0x1C0000000, 0x80000000, 0x1BFFFF000},
};

class GuestMemoryMapTest : public ::testing::TestWithParam<Machine> {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    device_.Close();
    relay_.reset();
    os2::PlatformStop();
  }

  // Starts the guest stopped before its firmware's first step and maps its RAM file.
  void StartStopped() {
    guest_ = std::make_unique<GuestMachine>(
        dir_.path(), GuestOptions{.machine = GetParam().name, .ram = "5G", .stopped = true});
    std::string why;
    ASSERT_TRUE(guest_->WaitMonitor(&why)) << why;
    ram_ = std::make_unique<RamFileView>(guest_->ram_path());
    ASSERT_NE(ram_->bytes(), nullptr);
  }

  // Installs the driver over a relay to the guest's socket that logs what the source asks,
  // and opens it.
  void InstallOverTheRelay() {
    relay_ = std::make_unique<FakePeer>(RelayTo(guest_->driver_socket(), &log_));
    std::string why;
    ASSERT_TRUE(device_.InstallAndOpen("qemu:" + relay_->path(), &why)) << why;
  }

  // Maps address and returns the far pointer.
  FARPTR Map(ULONG address) {
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(kestrin::kFnMap, &address, &ptr), NO_ERROR);
    return ptr;
  }

  // Lets the driver move on with the real clock until done() holds or 20 seconds pass.
  template <typename Done>
  bool UpdateUntil(Done done) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      os2::DevUpdateAll(clock_.NowMs());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The index of the first request of the log from `from` on that reads the map; kNone
  // when there is none yet.
  static constexpr size_t kNone = SIZE_MAX;
  size_t MapReadFrom(size_t from) const {
    const std::vector<nlohmann::json> requests = log_.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      if (requests[i].value("/arguments/command-line"_json_pointer, "") == "info mtree -f") {
        return i;
      }
    }
    return kNone;
  }

  // The fetches of the log from `from` on that ask for a byte of begin..end.
  std::vector<std::string> FetchesOf(uint64_t begin, uint64_t end, size_t from = 0) const {
    const std::vector<nlohmann::json> requests = log_.Requests();
    std::vector<std::string> fetches;
    for (size_t i = from; i < requests.size(); ++i) {
      if (requests[i].value("execute", "") != "pmemsave") continue;
      const uint64_t val = requests[i]["arguments"]["val"];
      const uint64_t size = requests[i]["arguments"]["size"];
      if (val < end && begin < val + size) fetches.push_back(requests[i].dump());
    }
    return fetches;
  }

  os2::RealClock clock_;
  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  std::unique_ptr<RamFileView> ram_;
  QmpLog log_;
  std::unique_ptr<FakePeer> relay_;
  DriverDevice device_;
};

// A request of the log in a line: the command, with a fetch's span or a monitor's line.
std::string Said(const nlohmann::json& request) {
  const std::string command = request.value("execute", "?");
  char text[96];
  if (command == "pmemsave") {
    std::snprintf(text, sizeof text, "pmemsave 0x%llX-0x%llX",
                  request["arguments"]["val"].get<unsigned long long>(),
                  request["arguments"]["val"].get<unsigned long long>() +
                      request["arguments"]["size"].get<unsigned long long>() - 1);
    return text;
  }
  const std::string line = request.value("/arguments/command-line"_json_pointer, "");
  return line.empty() ? command : command + " \"" + line + "\"";
}

TEST_P(GuestMemoryMapTest, TheRamAboveFourGbIsWhereQemuShowsIt) {
  StartStopped();
  const Machine& machine = GetParam();
  const struct {
    uint64_t address;
    uint64_t offset;
  } places[] = {{0x100000000, machine.high_offset}, {machine.last_page, kGuestBytes - 0x1000}};
  for (const auto& place : places) {
    WriteRamMarker(ram_->bytes(), place.offset);
    ASSERT_EQ(guest_->Xp(place.address, 16), RamMarker(place.offset)) << std::hex << place.address;
  }
  std::string why;
  std::unique_ptr<kestrin::QemuSource> source =
      kestrin::QemuSource::Open(guest_->driver_socket(), &why);
  ASSERT_TRUE(source) << why;
  EXPECT_EQ(source->RamEnd(), machine.ram_end);
  for (const auto& place : places) {
    EXPECT_EQ(SourceBytes(*source, place.address, 16), guest_->Xp(place.address, 16))
        << std::hex << place.address;
  }
}

TEST_P(GuestMemoryMapTest, TheBiosIsQemusWhileStoppedAtStartAndOnceTheFirmwareRan) {
  StartStopped();
  InstallOverTheRelay();
  FARPTR bios = Map(0xF0000);
  Map(kScreenAt);  // fetched all along, so the map is read again once a second
  const std::vector<uint8_t> rom = guest_->Xp(0xF0000, 256);
  ASSERT_EQ(rom.size(), 256u);
  EXPECT_EQ(DriverDevice::Read(bios, 256), rom) << "the ROM while stopped at start";
  EXPECT_FALSE(FetchesOf(0xF0000, 0x100000).empty());

  std::string why;
  ASSERT_TRUE(guest_->Continue(&why)) << why;
  const std::string copied = "00000000000f0000-00000000000fffff (prio 0, rom): ram0";
  ASSERT_TRUE(UpdateUntil([&] { return guest_->MemoryMap().find(copied) != std::string::npos; }))
      << guest_->MemoryMap();
  const size_t changed = log_.Requests().size();
  ASSERT_TRUE(UpdateUntil([&] { return MapReadFrom(changed) != kNone; }));
  const size_t read = MapReadFrom(changed);
  EXPECT_TRUE(UpdateUntil([&] { return DriverDevice::Read(bios, 256) == guest_->Xp(0xF0000, 256); }))
      << "the RAM once the firmware ran";
  EXPECT_EQ(DriverDevice::Read(bios, 256),
            std::vector<uint8_t>(ram_->bytes() + 0xF0000, ram_->bytes() + 0xF0100));
  ASSERT_TRUE(UpdateUntil([&] { return MapReadFrom(read + 1) != kNone; }));
  EXPECT_EQ(FetchesOf(0xF0000, 0x100000, read), std::vector<std::string>())
      << "the RAM file's BIOS was fetched after the map said so";
}

TEST_P(GuestMemoryMapTest, TheIoApicReadsFFAndIsNeverAskedOfQemu) {
  StartStopped();
  InstallOverTheRelay();
  std::vector<FARPTR> devices;
  for (ULONG address : {0xFEC00000u, 0xFED00000u, 0xFEE00000u}) devices.push_back(Map(address));
  Map(0xFFFC0000);  // the BIOS at the top of 4 GB: fetched, and the map read again
  for (FARPTR device : devices) {
    EXPECT_EQ(DriverDevice::Read(device, kWindow), std::vector<uint8_t>(kWindow, 0xFF));
    EXPECT_EQ(UnheldRun(device, kWindow), kWindow);
  }
  ASSERT_TRUE(UpdateUntil([&] { return MapReadFrom(MapReadFrom(0) + 1) != kNone; }));
  EXPECT_EQ(FetchesOf(0xFEC00000, 0xFF000000), std::vector<std::string>());
  std::cout << "What the source asked QEMU (the QMP log):\n";
  for (const nlohmann::json& request : log_.Requests()) std::cout << "  " << Said(request) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Machines, GuestMemoryMapTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace

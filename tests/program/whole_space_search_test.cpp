// The range search over a whole 4 GB space through the real driver: a needle at the top
// of a file larger than the space, and the resident memory of a search over a core file
// that holds 64 MB of it, against the simulated PC's.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "device/range_search.h"
#include "fresh_program_state.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"

namespace {

constexpr uint64_t kMb = 0x100000;
constexpr uint64_t kFourGb = uint64_t{1} << 32;

// A file of its own in the system's temporary directory, removed when the object goes.
class TempFile {
 public:
  TempFile() {
    path_ = (std::filesystem::temp_directory_path() / "quandrel-space-XXXXXX").string();
    int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0) << path_;
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Writes bytes at offset.
  void Write(uint64_t offset, const void* bytes, size_t length) const {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path_;
    EXPECT_EQ(pwrite(fd, bytes, length, static_cast<off_t>(offset)), ssize_t(length));
    close(fd);
  }
  // Makes the file size bytes long; what was never written reads 0 and takes no disk.
  void Resize(uint64_t size) const { ASSERT_EQ(truncate(path_.c_str(), off_t(size)), 0); }

 private:
  std::string path_;
};

// The process's resident memory in KB, VmRSS of /proc/self/status.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

class WholeSpaceSearchTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { Stop(); }

  // Starts the platform with the driver installed as setting says, opened as the program
  // opens it, with the view mapped at 0.
  void Start(const std::string& setting) {
    std::string why;
    ASSERT_TRUE(kestrin::Install(setting.c_str(), &why)) << why;
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    viewState.lastAddress = QueryLastAddress();
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
    open_ = true;
  }
  // Closes the device and stops the platform, which removes the driver.
  void Stop() {
    if (open_) CloseMemoryDevice();
    open_ = false;
    os2::PlatformStop();
  }
  // Searches the whole space for pattern; the address found, or none.
  std::optional<PhysAddr> SearchSpace(const std::string& pattern) {
    PhysAddr found = 0xDEAD;
    if (!SearchPhysRange(0, viewState.lastAddress, reinterpret_cast<const BYTE*>(pattern.data()),
                         static_cast<SHORT>(pattern.size()), &found)) {
      return std::nullopt;
    }
    return found;
  }

  os2::VirtualClock clock_;
  bool open_ = false;
};

TEST_F(WholeSpaceSearchTest, AOneByteNeedleAtTheTopOfA5GbFileIsFound) {
  TempFile file;
  file.Resize(5 * 1024 * kMb);
  file.Write(0xFFFFFFFF, "\x4D", 1);
  Start("file:" + file.path());
  EXPECT_EQ(viewState.lastAddress, 0xFFFFFFFFu);
  EXPECT_EQ(SearchSpace("\x4D"), PhysAddr{0xFFFFFFFF});
}

// Writes into file an ELF64 core of a machine not in long mode whose PT_LOAD segments
// hold loads[i].second bytes at physical address loads[i].first, one after another in the
// file; their bytes are left unwritten (they read 0).
void WriteCore(const TempFile& file, const std::vector<std::pair<uint64_t, uint64_t>>& loads) {
  Elf64_Ehdr e = {};
  std::memcpy(e.e_ident, ELFMAG, SELFMAG);
  e.e_ident[EI_CLASS] = ELFCLASS64;
  e.e_ident[EI_DATA] = ELFDATA2LSB;
  e.e_ident[EI_VERSION] = EV_CURRENT;
  e.e_type = ET_CORE;
  e.e_machine = EM_386;
  e.e_version = EV_CURRENT;
  e.e_ehsize = sizeof e;
  e.e_phentsize = sizeof(Elf64_Phdr);
  e.e_phnum = static_cast<uint16_t>(loads.size());
  e.e_phoff = sizeof e;
  file.Write(0, &e, sizeof e);
  uint64_t offset = 0x480;  // as QEMU lays its segments out: not at a whole page
  for (size_t i = 0; i < loads.size(); ++i) {
    Elf64_Phdr h = {};
    h.p_type = PT_LOAD;
    h.p_offset = offset;
    h.p_paddr = loads[i].first;
    h.p_filesz = h.p_memsz = loads[i].second;
    file.Write(e.e_phoff + i * sizeof h, &h, sizeof h);
    offset += loads[i].second;
  }
  file.Resize(offset);
}

// What a source costs in resident memory is what the process gains from just before the
// driver is installed over it; a fresh viewer's memory is its own plus that.
TEST_F(WholeSpaceSearchTest, ACoreOf64MbIn4GbCostsNoMoreMemoryThanTheSimulatedPc) {
  // Large blocks are mapped and given back when freed, and the heap gives back what it
  // kept, so that what the heap held of earlier tests counts for neither source.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::string absent = "QUANDREL: ABSENT";
  malloc_trim(0);
  const long sim_base_kb = ResidentKb();
  Start("sim");
  ASSERT_EQ(SearchSpace(absent), std::nullopt);
  const long simulated_kb = ResidentKb() - sim_base_kb;
  Stop();

  TempFile dump;
  WriteCore(dump, {{0, 32 * kMb}, {kFourGb - 32 * kMb, 32 * kMb}});
  os2::PlatformStart(&clock_, nullptr);
  malloc_trim(0);
  const long core_base_kb = ResidentKb();
  Start("core:" + dump.path());
  EXPECT_EQ(viewState.lastAddress, 0xFFFFFFFFu);
  const long before_kb = ResidentKb() - core_base_kb;
  EXPECT_EQ(SearchSpace(absent), std::nullopt);
  const long after_kb = ResidentKb() - core_base_kb;
  EXPECT_LE(before_kb, simulated_kb + 64 * 1024) << "before the search, KB";
  EXPECT_LE(after_kb, simulated_kb + 64 * 1024) << "after the search, KB";
}

}  // namespace

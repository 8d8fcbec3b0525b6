// The paging guests as QEMU itself shows them through its monitor, in every paging mode:
// the registers name the mode and the tables; the marker's linear address leads to its
// frame, in a page of the mode's size, and the page after it to nothing; the linear pair
// leads to its two distant frames with the needle across them; the command word remaps,
// unmaps and restores the marker; a core and a raw copy of the stopped guest hold the
// tables, the texts and (the core) the first CPU's paging registers. With two CPUs, the
// second runs with a GDT of its own at another base.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <span>

#include "kestrin/elf_core.h"
#include "paging_guest.h"

namespace {

using namespace qemu_test;

// Bytes as text.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The length of a text constant, without its zero.
template <size_t N>
constexpr int Length(const char (&)[N]) {
  return static_cast<int>(N - 1);
}

// The descriptors in a GDT's bytes, their accessed bits cleared.
std::vector<uint64_t> Descriptors(const std::vector<uint8_t>& bytes) {
  std::vector<uint64_t> descriptors(bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    descriptors[i / 8] |= static_cast<uint64_t>(bytes[i]) << (8 * (i % 8));
  }
  for (uint64_t& descriptor : descriptors) descriptor &= ~kDescriptorAccessed;
  return descriptors;
}

// The first field of a register in "info registers" text, or ~0 when it is not there.
uint64_t Register(const std::string& registers, const std::string& name) {
  std::vector<uint64_t> fields = RegisterFields(registers, name);
  return fields.empty() ? ~0ull : fields[0];
}

// A whole file mapped read-only, for the core's parser.
class MappedFile {
 public:
  // Maps the file at path; bytes() is empty when it cannot be mapped or is empty.
  explicit MappedFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) {
      if (fd >= 0) close(fd);
      return;
    }
    void* bytes = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) return;
    bytes_ = {static_cast<const uint8_t*>(bytes), static_cast<size_t>(status.st_size)};
  }
  ~MappedFile() {
    if (!bytes_.empty()) munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return bytes_; }
  // count bytes at offset, or none when the file does not hold them all.
  std::vector<uint8_t> At(uint64_t offset, size_t count) const {
    if (offset > bytes_.size() || bytes_.size() - offset < count) return {};
    return {bytes_.begin() + offset, bytes_.begin() + offset + count};
  }

 private:
  std::span<const uint8_t> bytes_;
};

class PagingGuestTest : public ::testing::TestWithParam<PagingGuest> {
 protected:
  // Boots the guest with cpus processors and waits until it is ready.
  void Boot(int cpus = 1) {
    GuestOptions options = PagingGuestOptions(GetParam());
    options.cpus = cpus;
    guest_ = std::make_unique<GuestMachine>(dir_.path(), options);
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
  }

  // The TLB entry of the page that starts at linear, if there is one.
  std::optional<TlbEntry> TlbPage(uint64_t linear) {
    for (const TlbEntry& entry : guest_->Tlb()) {
      if (entry.linear == linear) return entry;
    }
    return std::nullopt;
  }

  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
};

TEST_P(PagingGuestTest, ItsRegistersNameItsModeAndItsTables) {
  Boot();
  const PagingGuest& guest = GetParam();
  const std::string registers = guest_->Monitor("info registers");
  EXPECT_NE(Register(registers, "CR0") & kCr0Pg, 0u) << registers;
  EXPECT_EQ(Register(registers, "CR3"), guest.root) << registers;
  EXPECT_EQ(Register(registers, "CR4") & kCr4PagingBits, guest.cr4) << registers;
  EXPECT_EQ((Register(registers, "EFER") & kEferLma) != 0, guest.long_mode) << registers;
  EXPECT_EQ(RegisterFields(registers, "GDT"),
            (std::vector<uint64_t>{guest.gdt_linear, sizeof(kFirstCpuGdt) - 1}))
      << registers;
  EXPECT_EQ(Register(registers, "IDT"), guest.idt_linear) << registers;
  EXPECT_EQ(Descriptors(guest_->X(guest.gdt_linear, sizeof(kFirstCpuGdt))),
            std::vector<uint64_t>(std::begin(kFirstCpuGdt), std::end(kFirstCpuGdt)));
}

TEST_P(PagingGuestTest, TheMarkerIsAtItsLinearAddressInAPageOfTheModesSize) {
  Boot();
  const PagingGuest& guest = GetParam();
  EXPECT_EQ(guest_->Gva2Gpa(guest.marker_linear), kMarkerPhysical);
  EXPECT_EQ(Text(guest_->X(guest.marker_linear, Length(kMarkerText))), kMarkerText);
  EXPECT_EQ(Text(guest_->Xp(kMarkerPhysical, Length(kMarkerText))), kMarkerText);
  const uint64_t offset = guest.marker_linear % guest.page_bytes;
  std::optional<TlbEntry> page = TlbPage(guest.marker_linear - offset);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->physical, kMarkerPhysical - offset);
  ASSERT_EQ(page->flags.size(), 9u) << page->flags;
  EXPECT_EQ(page->flags[2], guest.page_bytes > k4Kb ? 'P' : '-') << page->flags;
}

TEST_P(PagingGuestTest, ThePageAfterTheMarkersIsNotMapped) {
  Boot();
  const PagingGuest& guest = GetParam();
  EXPECT_EQ(guest_->Gva2Gpa(guest.unmapped_linear), std::nullopt);
  EXPECT_EQ(guest_->Gva2Gpa(guest.unmapped_linear + guest.page_bytes - 1), std::nullopt);
  EXPECT_EQ(TlbPage(guest.unmapped_linear), std::nullopt);
  EXPECT_TRUE(guest_->X(guest.unmapped_linear, 1).empty());
}

TEST_P(PagingGuestTest, TheNeedleCrossesALinearPairOnDistantFrames) {
  Boot();
  const PagingGuest& guest = GetParam();
  EXPECT_EQ(guest_->Gva2Gpa(guest.pair_linear), kPairFirstFrame);
  EXPECT_EQ(guest_->Gva2Gpa(guest.pair_linear + k4Kb), kPairSecondFrame);
  EXPECT_EQ(Text(guest_->X(guest.needle_linear(), Length(kNeedle))), kNeedle);
  const std::string needle = kNeedle;
  EXPECT_EQ(Text(guest_->Xp(kPairFirstFrame + k4Kb - kNeedleBeforeBoundary,
                            kNeedleBeforeBoundary)),
            needle.substr(0, kNeedleBeforeBoundary));
  EXPECT_EQ(Text(guest_->Xp(kPairSecondFrame, Length(kNeedle) - kNeedleBeforeBoundary)),
            needle.substr(kNeedleBeforeBoundary));
  for (uint64_t page : {guest.pair_linear, guest.pair_linear + k4Kb}) {
    std::optional<TlbEntry> entry = TlbPage(page);
    ASSERT_TRUE(entry.has_value()) << std::hex << page;
    EXPECT_EQ(entry->flags, "-------UW") << std::hex << page;
  }
}

TEST_P(PagingGuestTest, TheCommandWordRemapsUnmapsAndRestoresTheMarker) {
  Boot();
  const PagingGuest& guest = GetParam();
  struct Step {
    GuestCommand command;
    std::optional<uint64_t> physical;  // where the marker then leads, if anywhere
    std::string text;                  // and what it holds there
  } steps[] = {
      {kRemapMarker, guest.remapped_physical, kRemappedText},
      {kUnmapMarker, std::nullopt, ""},
      {kRestoreMarker, kMarkerPhysical, kMarkerText},
      {kRemapMarker, guest.remapped_physical, kRemappedText},
  };
  for (const Step& step : steps) {
    std::string why;
    ASSERT_TRUE(SendGuestCommand(*guest_, step.command, &why)) << step.command << ": " << why;
    EXPECT_EQ(guest_->Gva2Gpa(guest.marker_linear), step.physical) << step.command;
    EXPECT_EQ(Text(guest_->X(guest.marker_linear, static_cast<int>(step.text.size()))),
              step.text)
        << step.command;
  }
}

TEST_P(PagingGuestTest, SavesAsACoreAndARawCopyThatHoldItsTablesAndTexts) {
  Boot();
  const PagingGuest& guest = GetParam();
  const std::string core_path = dir_.path() + "/guest.core", copy_path = dir_.path() + "/ram.img";
  std::string why;
  ASSERT_TRUE(StopAndSave(*guest_, core_path, copy_path, &why)) << why;
  const std::vector<uint8_t> tables = guest_->Xp(guest.root, k4Kb);
  ASSERT_EQ(tables.size(), k4Kb);

  MappedFile copy(copy_path), core_file(core_path);
  kestrin::ElfCore core;
  ASSERT_TRUE(kestrin::ParseElfCore(kestrin::SpanReader(core_file.bytes()), &core, &why)) << why;
  ASSERT_FALSE(core.cpus.empty());
  EXPECT_NE(core.cpus[0].cr0 & kCr0Pg, 0u);
  EXPECT_EQ(core.cpus[0].cr3, guest.root);
  EXPECT_EQ(core.cpus[0].cr4 & kCr4PagingBits, guest.cr4);
  EXPECT_EQ(core.long_mode(), guest.long_mode);
  const kestrin::PieceMap map(core.segments);
  const kestrin::SpanReader core_bytes(core_file.bytes());

  struct Held {
    uint64_t address;
    std::string bytes;
  } held[] = {
      {kMarkerPhysical, kMarkerText},
      {guest.remapped_physical, kRemappedText},
      {kPairFirstFrame + k4Kb - kNeedleBeforeBoundary,
       std::string(kNeedle).substr(0, kNeedleBeforeBoundary)},
      {kPairSecondFrame, std::string(kNeedle).substr(kNeedleBeforeBoundary)},
      {guest.root, Text(tables)},
  };
  for (const Held& row : held) {
    EXPECT_EQ(Text(copy.At(row.address, row.bytes.size())), row.bytes) << std::hex << row.address;
    std::string in_core(row.bytes.size(), '\0');
    EXPECT_TRUE(kestrin::ReadPhysical(map, core_bytes, row.address, in_core.data(), in_core.size()))
        << std::hex << row.address;
    EXPECT_EQ(in_core, row.bytes) << std::hex << row.address;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PagingGuestTest, ::testing::ValuesIn(kPagingGuests), GuestName);

// The guests with two CPUs: 32-bit paging with 4 KB pages, and long mode with 4 KB pages.
class TwoCpuGuestTest : public PagingGuestTest {};

TEST_P(TwoCpuGuestTest, TheSecondCpuRunsWithAGdtOfItsOwn) {
  Boot(2);
  const PagingGuest& guest = GetParam();
  std::string why;
  EXPECT_TRUE(guest_->WaitWord(kSecondCpuReadyAt, kSecondCpuReadyValue, &why)) << why;

  const std::string first = guest_->Monitor("info registers", 0);
  const std::string second = guest_->Monitor("info registers", 1);
  EXPECT_EQ(RegisterFields(first, "GDT"),
            (std::vector<uint64_t>{guest.gdt_linear, sizeof(kFirstCpuGdt) - 1}))
      << first;
  EXPECT_EQ(RegisterFields(second, "GDT"),
            (std::vector<uint64_t>{kSecondCpuGdtPhysical, sizeof(kSecondCpuGdt) - 1}))
      << second;
  EXPECT_EQ(Register(second, "CR0") & (kCr0Pg | 1), 1u) << second;  // protected, no paging
  EXPECT_EQ(Descriptors(guest_->X(guest.gdt_linear, sizeof(kFirstCpuGdt), 0)),
            std::vector<uint64_t>(std::begin(kFirstCpuGdt), std::end(kFirstCpuGdt)));
  EXPECT_EQ(Descriptors(guest_->X(kSecondCpuGdtPhysical, sizeof(kSecondCpuGdt), 1)),
            std::vector<uint64_t>(std::begin(kSecondCpuGdt), std::end(kSecondCpuGdt)));
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoCpuGuestTest,
                         ::testing::Values(kPagingGuests[0], kPagingGuests[4]), GuestName);

}  // namespace

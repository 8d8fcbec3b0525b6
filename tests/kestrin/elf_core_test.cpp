// ELF core dumps built in memory: what the parser accepts and finds in them (segments,
// joined where they follow one another, the CPU state note, physical memory through the
// segments), each refusal's line, and how few reads hostile cores take (note segments
// named many times, huge notes, huge tables of program headers in sparse files).
#include "kestrin/elf_core.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "elf_core_builder.h"

namespace {

using namespace kestrin_test;

using kestrin::CoreCpuState;
using kestrin::ElfCore;
using kestrin::kFourGb;
using kestrin::PieceMap;
using kestrin::SpacePiece;
using kestrin::SpanReader;

// The two states differ in every value listed, so a note taken from the wrong CPU or a register
// read from the wrong place shows when states are compared. Two values of this one need all 64
// bits, which catches a reader that cuts them to 32. Members not listed get their defaults in
// both.
const CoreCpuState kCpu = {0xFFFFF80000001000, 0x7F,    0xFFFFF80000002000, 0xFFF, 0x80050033,
                           0x1AB000,           0x3506F8};
const CoreCpuState kOtherCpu = {0x12000, 0x3F, 0x13000, 0x7FF, 0x80000011, 0x9000, 0x10};
// Parses file, expecting it to be accepted.
ElfCore Parse(const std::vector<uint8_t>& file) {
  ElfCore core;
  std::string why;
  // The check is not fatal: when a file is refused, the test logs the reason and goes on with the
  // core as the parser left it, so later checks in the caller may fail as well.
  EXPECT_TRUE(kestrin::ParseElfCore(SpanReader(file), &core, &why)) << why;
  return core;
}

// The addresses are out of order on purpose: 0x100000 stands before 0x0, so a parser that sorted
// its segments would fail here.
TEST(ElfCore, Elf64TakesTheLoadSegmentsInProgramHeaderOrder) {
  CoreLayout layout;
  // The parts cover a load held whole, a null header between loads, a load with 0x1000 bytes in
  // the file for 0xA0000 in memory, and one above 4 GB whose address needs more than 32 bits.
  layout.parts = {{PT_NOTE, 0, 0, Joined({PrStatus()})},
                {PT_LOAD, 0x100000, 0x3000, Pattern(0x3000, 1)},
                {PT_NULL, 0, 0, {}},
                {PT_LOAD, 0x0, 0xA0000, Pattern(0x1000, 2)},
                {PT_LOAD, 0x1'2000'0000, 0x1000, Pattern(0x1000, 3)}};
  Built built = Build(layout);
  ElfCore core = Parse(built.file);
  EXPECT_TRUE(core.elf64);
  EXPECT_TRUE(core.long_mode());
  // The offsets are indexed by part, not by segment. The note (part 0) and the null header (part
  // 2) give no segment but still take up an index, so the loads are parts 1, 3 and 4.
  EXPECT_EQ(core.segments,
            (std::vector<SpacePiece>{{0x100000, 0x3000, built.offsets[1], 0x3000},
                                     {0x0, 0xA0000, built.offsets[3], 0x1000},
                                     {0x1'2000'0000, 0x1000, built.offsets[4], 0x1000}}));
  EXPECT_TRUE(core.cpus.empty()) << "no QEMU note";
}

// Long mode has to follow e_machine and not the file's class: an ELF64 file for EM_386 is not long
// mode, while an ELF32 file for EM_X86_64 is.
TEST(ElfCore, ClassesAndMachinesAreReadAlike) {
  struct Row {
    bool elf64;
    uint16_t machine;
    bool long_mode;
  } rows[] = {{false, EM_386, false},
              {true, EM_386, false},
              {true, EM_X86_64, true},
              {false, EM_X86_64, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "elf64 " << row.elf64 << " machine " << row.machine);
    CoreLayout layout{row.elf64, row.machine};
    // The last load ends at 0xFFFF0000 + 0x10000 = 0x100000000, one more than 32 bits can hold. In
    // the ELF32 rows the end must therefore be added up in 64 bits, or it would wrap to 0.
    layout.parts = {{PT_LOAD, 0x7000, 0x2000, Pattern(0x1800, 4)},
                  {PT_NOTE, 0, 0, Joined({PrStatus(), Note("QEMU", 0, QemuState(kOtherCpu))})},
                  {PT_LOAD, 0xFFFF0000, 0x10000, Pattern(0x10000, 5)}};
    Built built = Build(layout);
    ElfCore core = Parse(built.file);
    EXPECT_EQ(core.elf64, row.elf64);
    EXPECT_EQ(core.machine, row.machine);
    EXPECT_EQ(core.long_mode(), row.long_mode);
    EXPECT_EQ(core.segments,
              (std::vector<SpacePiece>{{0x7000, 0x2000, built.offsets[0], 0x1800},
                                       {0xFFFF0000, 0x10000, built.offsets[2], 0x10000}}));
    EXPECT_EQ(core.cpus, std::vector<CoreCpuState>{kOtherCpu});
  }
}

TEST(ElfCore, AnExtendedCountOfProgramHeadersComesFromSectionHeaderZero) {
  for (bool elf64 : {false, true}) {
    SCOPED_TRACE(elf64 ? "ELF64" : "ELF32");
    CoreLayout layout{elf64, EM_386, ET_CORE, true};
    for (uint64_t i = 0; i < 3; ++i) {
      // These loads follow one another both in memory and in the file, but each has 16 bytes in
      // the file for 0x1000 in memory. The zeros at the end of each keep them from being joined,
      // so three segments are expected below and not one.
      layout.parts.push_back({PT_LOAD, i * 0x1000, 0x1000, Pattern(16, 1)});
    }
    ElfCore core = Parse(Build(layout).file);
    ASSERT_EQ(core.segments.size(), 3u);
    EXPECT_EQ(core.segments[2].address, 0x2000u);
  }
}

TEST(ElfCore, EachQemuNoteOfVersionOneThatReachesCr4IsACpuState) {
  // This is the length of a state that ends right after CR4: 440 bytes less the 8 of
  // kernel_gs_base, so 432. The row that takes off 8 more has 424 bytes and stops just where CR4
  // would begin.
  const size_t kToCr4 = offsetof(QemuCpuState, kernel_gs_base);
  struct Row {
    const char* name;
    // Each list is joined into the bytes of one PT_NOTE segment, the first before the load and the
    // second after it. An empty list makes a note segment of no bytes, which must be accepted too.
    std::vector<std::vector<uint8_t>> first_segment, second_segment;
    // The states expected, in the order of the notes across both segments. Rows with notes to pass
    // over put kOtherCpu in those, so taking one by mistake gives a wrong state and not a lucky
    // match.
    std::vector<CoreCpuState> cpus;
  } rows[] = {
      {"two CPUs, in order",
       {PrStatus(), PrStatus(), Note("QEMU", 0, QemuState(kCpu)),
        Note("QEMU", 0, QemuState(kOtherCpu))},
       {},
       {kCpu, kOtherCpu}},
      {"a CPU in each note segment",
       {Note("QEMU", 0, QemuState(kOtherCpu))},
       {Note("QEMU", 0, QemuState(kCpu))},
       {kOtherCpu, kCpu}},
      {"an older QEMU's state, without kernel_gs_base",
       {Note("QEMU", 0, QemuState(kCpu, 1, kToCr4))},
       {},
       {kCpu}},
      {"a state that ends before CR4 is passed over",
       {Note("QEMU", 0, QemuState(kOtherCpu, 1, kToCr4 - 8)), Note("QEMU", 0, QemuState(kCpu))},
       {},
       {kCpu}},
      {"another version is passed over",
       {Note("QEMU", 0, QemuState(kOtherCpu, 2)), Note("QEMU", 0, QemuState(kCpu))},
       {},
       {kCpu}},
      {"other names are passed over",
       {Note("QEMUX", 0, QemuState(kOtherCpu)), Note("VMCOREINFO", 0, Pattern(100, 1)),
        Note("QEMU", 0, QemuState(kCpu))},
       {},
       {kCpu}},
      {"in the second note segment",
       {PrStatus(), PrStatus()},
       {Note("QEMU", 0, QemuState(kCpu))},
       {kCpu}},
      {"zeros after the last note are passed over",
       {PrStatus(), std::vector<uint8_t>(64, 0)},
       {Note("QEMU", 0, QemuState(kCpu))},
       {kCpu}},
      {"a kdump has none", {PrStatus(), Note("VMCOREINFO", 0, Pattern(200, 2))}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool elf64 : {false, true}) {
      CoreLayout layout{elf64, EM_386};
      layout.parts = {{PT_NOTE, 0, 0, Joined(row.first_segment)},
                    {PT_LOAD, 0, 0x1000, Pattern(0x1000, 1)},
                    {PT_NOTE, 0, 0, Joined(row.second_segment)}};
      EXPECT_EQ(Parse(Build(layout).file).cpus, row.cpus) << (elf64 ? "ELF64" : "ELF32");
    }
  }
}

// Two loads may be joined when the second starts where the first ends, in memory and in the file,
// and the first has no zeros at its end. In the row of three, memory adds up to 0x100 + 0x100 +
// 0x80 = 0x280 and file bytes to 0x240; the last may end in zeros because nothing follows it.
TEST(ElfCore, SegmentsThatFollowOneAnotherInTheFileAndInMemoryAreOne) {
  struct Row {
    const char* name;
    // In the row after zeros, the first load has 0x80 file bytes for 0x100 of memory. Joining it
    // to the next would make that one's bytes read from 0x1080 and not from 0x1100.
    std::vector<SpacePiece> headers;  // p_paddr, p_memsz, p_offset, p_filesz
    std::vector<SpacePiece> segments;
  } rows[] = {
      {"three in a row",
       {{0x1000, 0x100, 0x2000, 0x100},
        {0x1100, 0x100, 0x2100, 0x100},
        {0x1200, 0x80, 0x2200, 0x40}},
       {{0x1000, 0x280, 0x2000, 0x240}}},
      {"apart in memory",
       {{0x1000, 0x100, 0x2000, 0x100}, {0x1200, 0x100, 0x2100, 0x100}},
       {{0x1000, 0x100, 0x2000, 0x100}, {0x1200, 0x100, 0x2100, 0x100}}},
      {"apart in the file",
       {{0x1000, 0x100, 0x2000, 0x100}, {0x1100, 0x100, 0x2200, 0x100}},
       {{0x1000, 0x100, 0x2000, 0x100}, {0x1100, 0x100, 0x2200, 0x100}}},
      {"after zeros",
       {{0x1000, 0x100, 0x2000, 0x80}, {0x1100, 0x100, 0x2080, 0x100}},
       {{0x1000, 0x100, 0x2000, 0x80}, {0x1100, 0x100, 0x2080, 0x100}}},
      {"in memory before the one it follows in the file",
       {{0x1100, 0x100, 0x2000, 0x100}, {0x1000, 0x100, 0x2100, 0x100}},
       {{0x1100, 0x100, 0x2000, 0x100}, {0x1000, 0x100, 0x2100, 0x100}}},
  };
  for (const Row& row : rows) {
    CoreLayout layout;
    // Empty loads reserve the program headers. Build chooses file offsets by itself, so the row's
    // own values are written over them afterwards.
    for (size_t i = 0; i < row.headers.size(); ++i) layout.parts.push_back({PT_LOAD, 0, 0, {}});
    std::vector<uint8_t> file = Build(layout).file;
    // The rows name file bytes up to 0x2300. Without the added zeros those ranges would run past
    // the end of the file and the parser would refuse it.
    file.resize(0x3000, 0);
    for (size_t i = 0; i < row.headers.size(); ++i) {
      const SpacePiece& h = row.headers[i];
      Poke<uint64_t>(&file, Phdr64Field(i, offsetof(Elf64_Phdr, p_paddr)), h.address);
      Poke<uint64_t>(&file, Phdr64Field(i, offsetof(Elf64_Phdr, p_memsz)), h.memory_bytes);
      Poke<uint64_t>(&file, Phdr64Field(i, offsetof(Elf64_Phdr, p_offset)), h.file_offset);
      Poke<uint64_t>(&file, Phdr64Field(i, offsetof(Elf64_Phdr, p_filesz)), h.file_bytes);
    }
    EXPECT_EQ(Parse(file).segments, row.segments) << row.name;
  }
}

// A sparse file as the parser sees it: head at its start and zeros after it to size
// bytes, read through a count of calls. The calls past the most allowed fail, as the
// reads of a file that cannot give its bytes fail.
class CountedSparseFile final : public kestrin::ByteReader {
 public:
  CountedSparseFile(const std::vector<uint8_t>& head, uint64_t size, size_t most_reads)
      : head_(head), size_(size), most_reads_(most_reads) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    // The call is counted before it is refused, so reads() can go above the limit and the test can
    // see that it did.
    if (++reads_ > most_reads_) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    std::memset(bytes, 0, length);
    if (offset < head_.size()) {
      // The test on offset above keeps this subtraction from wrapping. A read that crosses the end
      // of the head gets the head's bytes first and keeps the zeros for the rest.
      std::memcpy(bytes, head_.data() + offset, std::min<uint64_t>(length, head_.size() - offset));
    }
    return true;
  }
  size_t reads() const { return reads_; }

 private:
  std::vector<uint8_t> head_;
  uint64_t size_;
  size_t most_reads_;
  // Read is const in the interface, so the count has to be mutable.
  mutable size_t reads_ = 0;
};

// A hostile core: the head of its file and the size of the sparse file it begins.
struct SparseCore {
  std::vector<uint8_t> head;
  uint64_t size;
};

// An ELF64 core of count PT_NOTE program headers and a PT_LOAD: the k-th note header names
// the each_bytes at k * stride past the head, zeros in a sparse file (a stride of 0 names
// the same zeros count times).
SparseCore NotesOverZeros(size_t count, uint64_t each_bytes, uint64_t stride) {
  CoreLayout layout;
  // With a count of 65,533 and the load after them there are 65,534 headers, the most e_phnum can
  // tell directly, as 0xFFFF is PN_XNUM.
  layout.parts.assign(count, {PT_NOTE, 0, 0, {}});
  layout.parts.push_back({PT_LOAD, 0, 0x1000, Pattern(0x1000, 1)});
  SparseCore core{Build(layout).file, 0};
  // The zeros begin at the next multiple of 4 KB from the end of the head, so no note range
  // overlaps the headers or the load's bytes.
  const uint64_t zeros = (core.head.size() + 0xFFF) & ~uint64_t{0xFFF};
  for (size_t k = 0; k < count; ++k) {
    Poke<uint64_t>(&core.head, Phdr64Field(k, offsetof(Elf64_Phdr, p_offset)), zeros + k * stride);
    Poke<uint64_t>(&core.head, Phdr64Field(k, offsetof(Elf64_Phdr, p_filesz)), each_bytes);
  }
  // The file ends where the last note range ends, so no range is refused for running past the end.
  // Count must be at least 1. Two ranges of 40 MB with a stride of 40 MB give 80 MB of zeros.
  core.size = zeros + (count - 1) * stride + each_bytes;
  return core;
}

// An ELF64 core whose e_phnum is PN_XNUM and whose section header 0 counts count program
// headers, all zeros (PT_NULL) in a sparse file.
SparseCore NullHeaders(uint32_t count) {
  CoreLayout layout;
  layout.extended_count = true;
  // With no parts, the head is the ELF header and section header 0, and e_phoff equals its size.
  // The program headers therefore start exactly where the sparse zeros do.
  SparseCore core{Build(layout).file, 0};
  Poke<uint32_t>(&core.head, sizeof(Elf64_Ehdr) + offsetof(Elf64_Shdr, sh_info), count);
  core.size = core.head.size() + uint64_t{count} * sizeof(Elf64_Phdr);
  return core;
}

// The reads of a core's headers: the identification, the file header, section header 0
// where the count is extended, and the program headers in blocks of 64 KB (whole headers).
size_t HeaderReads(size_t headers, bool extended) {
  // A block holds 65536 / 56 = 1170 whole headers. So 65,534 headers take 57 blocks, and 1,000,000
  // take 855, or 858 reads with the three before them.
  constexpr size_t kPerBlock = 0x10000 / sizeof(Elf64_Phdr);
  return 2 + (extended ? 1 : 0) + (headers + kPerBlock - 1) / kPerBlock;
}

// Exactly 64 MB of notes is accepted. The 4 GB row allows no read beyond the headers, so it must
// be refused by its size alone; the row of two reads the first 40 MB segment's start, then is
// refused at header 1, where the sum reaches 80 MB. The 65,533 headers over one range would add up
// to about 4 GB if each were counted, yet must be accepted.
TEST(ElfCore, HostileCoresAreReadInBlocksWithEachNoteSegmentOnceUpToItsFirstEmptyNote) {
  constexpr uint64_t kMb = 0x100000;
  const std::string too_many = "an ELF core whose notes, up to program header ";
  struct Row {
    const char* name;
    SparseCore core;
    size_t most_reads;
    std::string refusal;  // empty: accepted
  } rows[] = {
      {"65,533 note headers over the same 64 KB of zeros", NotesOverZeros(65533, 0x10000, 0),
       HeaderReads(65534, false) + 1, ""},
      {"64 MB of zero notes", NotesOverZeros(1, 64 * kMb, 0), HeaderReads(2, false) + 1, ""},
      {"a note segment of 4 GB of zeros", NotesOverZeros(1, kFourGb, 0), HeaderReads(2, false),
       too_many + "0, take more than 64 MB"},
      {"two note segments of 40 MB of zeros", NotesOverZeros(2, 40 * kMb, 40 * kMb),
       HeaderReads(3, false) + 1, too_many + "1, take more than 64 MB"},
      {"1,000,000 null program headers", NullHeaders(1000000), HeaderReads(1000000, true), ""},
  };
  for (const Row& row : rows) {
    // The same limit is given to the reader, so a parser that reads too much soon meets failing
    // reads and the test ends, where it might otherwise run for very long.
    CountedSparseFile file(row.core.head, row.core.size, row.most_reads);
    ElfCore core;
    std::string why;
    bool accepted = kestrin::ParseElfCore(file, &core, &why);
    EXPECT_EQ(accepted, row.refusal.empty()) << row.name << ": " << why;
    if (!row.refusal.empty()) {
      EXPECT_EQ(why, row.refusal + kAccepted) << row.name;
    }
    EXPECT_LE(file.reads(), row.most_reads) << row.name;
  }
}

// A core that shows the rules of the space: 0x1000..0x2fff file bytes then zeros to
// 0x4fff, a hole, 0x8000..0x9fff where an earlier segment wins over a later one that
// covers 0x7000..0xafff, and a segment across 4 GB.
class CoreMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreLayout layout;
    // The order of the parts decides the overlap: the load at 0x8000 comes before the one at
    // 0x7000 that covers it. Swapping them would change which bytes the tests below expect.
    layout.parts = {{PT_LOAD, 0x1000, 0x4000, Pattern(0x2000, 1)},
                  {PT_LOAD, 0x8000, 0x2000, Pattern(0x2000, 2)},
                  {PT_LOAD, 0x7000, 0x4000, Pattern(0x4000, 3)},
                  {PT_LOAD, kFourGb - 0x1000, 0x2000, Pattern(0x2000, 4)}};
    built_ = Build(layout);
    core_ = Parse(built_.file);
  }
  // The bytes of part i of the core from its byte at, n of them.
  std::vector<uint8_t> PartBytes(size_t i, size_t at, size_t n) const {
    // Nothing is checked here: at + n must stay within the bytes the part has in the file, not its
    // size in memory, or the result runs into the next part.
    auto begin = built_.file.begin() + static_cast<ptrdiff_t>(built_.offsets[i] + at);
    return {begin, begin + static_cast<ptrdiff_t>(n)};
  }
  Built built_;
  ElfCore core_;
};

// The offsets expected come from the address less the start of the segment that wins. Reading 8
// bytes at 0x9FFC takes 4 from part 1 at 0x1FFC, then goes on at 0xA000, which is 0x3000 into part
// 2.
TEST_F(CoreMemory, ReadsThroughTheSegmentsAsTheyResolve) {
  PieceMap shown(core_.segments);
  PieceMap below_4gb(core_.segments, kFourGb);
  SpanReader file(built_.file);
  struct Row {
    const char* name;
    const PieceMap* map;
    uint64_t phys;
    size_t length;
    // No value means that the read must fail as a whole, even where its first bytes are held, as
    // at 0x4FFC.
    std::optional<std::vector<uint8_t>> bytes;
  } rows[] = {
      {"file bytes", &shown, 0x1010, 16, PartBytes(0, 0x10, 16)},
      {"file bytes running into zeros", &shown, 0x2FFC, 8,
       Joined({PartBytes(0, 0x1FFC, 4), std::vector<uint8_t>(4, 0)})},
      {"zeros", &shown, 0x4FF8, 8, std::vector<uint8_t>(8, 0)},
      {"a hole", &shown, 0x5000, 8, std::nullopt},
      {"running into a hole", &shown, 0x4FFC, 8, std::nullopt},
      {"the later segment before the earlier one", &shown, 0x7FF8, 8, PartBytes(2, 0xFF8, 8)},
      {"the earlier segment where they overlap", &shown, 0x8000, 8, PartBytes(1, 0, 8)},
      {"across both", &shown, 0x9FFC, 8,
       Joined({PartBytes(1, 0x1FFC, 4), PartBytes(2, 0x3000, 4)})},
      {"below 4 GB", &shown, kFourGb - 8, 8, PartBytes(3, 0xFF8, 8)},
      {"at 4 GB", &shown, kFourGb, 8, PartBytes(3, 0x1000, 8)},
      {"at 4 GB, in a map that stops there", &below_4gb, kFourGb, 8, std::nullopt},
  };
  for (const Row& row : rows) {
    // The filler is not zero, so a read that reports success but leaves the zeros of a segment
    // unwritten is caught.
    std::vector<uint8_t> out(row.length, 0xEE);
    bool read = kestrin::ReadPhysical(*row.map, file, row.phys, out.data(), out.size());
    EXPECT_EQ(read, row.bytes.has_value()) << row.name;
    if (read && row.bytes) {
      EXPECT_EQ(out, *row.bytes) << row.name;
    }
  }
  // The highest segment ends at 0x100001000, but the last address expected is the last byte of the
  // megabyte that holds that end.
  EXPECT_EQ(kestrin::LastAddress(shown.end()), 0x1000FFFFFu);
}

// The segments come from the whole file, while the reader has just 4 bytes of part 1, which begins
// at 0x8000. Reading 4 bytes there works; reading 8 must fail and not fill the missing half with
// zeros.
TEST_F(CoreMemory, AFileCutShortAfterParsingReadsAsNotHeld) {
  PieceMap shown(core_.segments);
  std::vector<uint8_t> shorter(built_.file.begin(),
                               built_.file.begin() + static_cast<ptrdiff_t>(built_.offsets[1] + 4));
  uint64_t value;
  EXPECT_TRUE(kestrin::ReadPhysical(shown, SpanReader(shorter), 0x8000, &value, 4));
  EXPECT_FALSE(kestrin::ReadPhysical(shown, SpanReader(shorter), 0x8000, &value, 8));
}

TEST(ElfCore, EachRefusalSaysWhatTheFileIsAndWhatIsAccepted) {
  for (const Refusal& row : Refusals()) {
    ElfCore core;
    // A marker that no row's file carries as its machine: finding it again after the refusal shows
    // that the parser did not write what it had read so far into the caller's core.
    core.machine = 1234;
    std::string why;
    EXPECT_FALSE(kestrin::ParseElfCore(SpanReader(row.file), &core, &why)) << row.name;
    EXPECT_EQ(why, row.what + kAccepted) << row.name;
    EXPECT_EQ(core.machine, 1234) << row.name << ": the core is left as it was";
  }
}

TEST(ElfCore, NotesOfOtherOwnersWithProcessNoteTypesAreNotAProcess) {
  CoreLayout layout = Plain();
  // Note types have meaning only together with the owner's name. The same type numbers under the
  // name CORE make the parser refuse the file as the dump of a process.
  layout.parts[0].bytes = Joined({Note("LINUX", NT_AUXV, Pattern(8, 1)),
                                Note("VMCOREINFO", NT_PRPSINFO, Pattern(8, 2)), PrStatus()});
  EXPECT_EQ(Parse(Build(layout).file).segments.size(), 1u);
}

// A file that shrank after its size was taken: it claims its first size, but gives only
// the bytes it still has.
class ShrunkFile final : public kestrin::ByteReader {
 public:
  // The size is taken from all the bytes before the cut, so checks against the end of the file
  // pass and the failure comes from the read itself. still_there must not be more than the size of
  // bytes.
  ShrunkFile(const std::vector<uint8_t>& bytes, size_t still_there)
      : size_(bytes.size()),
        bytes_(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(still_there)) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    return SpanReader(bytes_).Read(offset, out, length);
  }

 private:
  uint64_t size_;
  std::vector<uint8_t> bytes_;
};

// The cuts fall 8 bytes into the first program header, 4 bytes into a note's 12-byte header, 16
// bytes into the note and so inside its name, and 40 bytes into the QEMU note. There the
// descriptor starts at 12 + 8 = 20, so 20 of its bytes remain.
TEST(ElfCore, AFileThatCannotBeReadWhereItsSizeSaysIsRefused) {
  Built built = Build(Plain());
  CoreLayout with_cpu = Plain();
  with_cpu.parts[0].bytes = Note("QEMU", 0, QemuState(kCpu));
  Built qemu = Build(with_cpu);
  struct Row {
    const Built* core;
    size_t still_there;
    std::string what;
  } rows[] = {
      {&built, sizeof(Elf64_Ehdr) + 8,
       "an ELF core that cannot be read to the end of its program headers"},
      {&built, built.offsets[0] + 4, "an ELF core that cannot be read to the end of its notes"},
      {&built, built.offsets[0] + 16, "an ELF core that cannot be read to the end of its notes"},
      {&qemu, qemu.offsets[0] + 40, "an ELF core that cannot be read to the end of its notes"},
  };
  for (const Row& row : rows) {
    ElfCore core;
    std::string why;
    EXPECT_FALSE(kestrin::ParseElfCore(ShrunkFile(row.core->file, row.still_there), &core, &why))
        << row.still_there;
    EXPECT_EQ(why, row.what + kAccepted) << row.still_there;
  }
}

}  // namespace

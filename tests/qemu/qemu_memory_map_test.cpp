// The reader of "info mtree -f" over QEMU's real outputs (mtree_outputs.h), every form of
// a range line, and malformed outputs.
#include "kestrin/qemu_memory_map.h"

#include <gtest/gtest.h>

#include <ostream>

#include "mtree_outputs.h"

namespace kestrin {

// A range as a failing row shows it.
void PrintTo(const MapRange& range, std::ostream* out) {
  *out << std::hex << range.begin << "-" << range.last << " kind " << static_cast<int>(range.kind)
       << " " << range.region << " @" << range.offset;
}

}  // namespace kestrin

namespace {

using kestrin::MapKind;
using kestrin::MapRange;

// A range as the rows give it.
MapRange Range(uint64_t begin, uint64_t last, MapKind kind, const char* region,
               uint64_t offset = 0) {
  // Both ends belong to the range: the low 640 KB run from 0 to 0x9FFFF, not to 0xA0000. The
  // offset is where the range starts inside its region, and it stays 0 in rows that leave it out.
  return {begin, last, kind, region, offset};
}

// The kind follows the type in a line's parentheses, not the region's name: "ram" and "nv-ram"
// give this one, while the booted pc guest expects ram0 itself as kRom at 0xC0000.
constexpr MapKind kRam = MapKind::kRam;
// Expected for "rom" and for "romd" as well, the type of a flash device that answers reads as
// memory does.
constexpr MapKind kRom = MapKind::kRom;
// Also the fallback: besides "i/o", the types "ramd" and the unknown "x" come out as kDevice
// instead of making the parse fail.
constexpr MapKind kDevice = MapKind::kDevice;

// The offsets can be checked by hand. In pc_5g_start the range from 0x100000000 to 0x17FFFFFFF is
// 0x80000000 bytes long, so from offset 0xC0000000 it ends at 0x140000000, the 5 GB of ram0. On
// q35 the upper part starts at offset 0x80000000, is 0xC0000000 bytes long and ends at the same 5
// GB.
TEST(ParseMemoryMap, ReadsTheFlatViewOfAsMemoryFromQemusOutputs) {
  const struct {
    const char* output;
    // Counts the whole view, not the sample below, so a range lost or added between the sampled
    // ones still fails the row.
    size_t count;
    std::vector<MapRange> some;  // ranges the view holds, by their place in it
    // Zero-based and paired with some by index, so both lists need the same length: the loop runs
    // over some and would read past the end of a shorter places. In pc_5g_start, 4 and 9 are the
    // fifth and the last of 10 ranges.
    std::vector<size_t> places;
  } rows[] = {
      {"pc_64m_start", 9,
       {Range(0, 0x9FFFF, kRam, "ram0"), Range(0xA0000, 0xBFFFF, kDevice, "vga-lowmem"),
        Range(0xE0000, 0xFFFFF, kRom, "pc.bios", 0x20000),
        Range(0xFFFC0000, 0xFFFFFFFF, kRom, "pc.bios")},
       {0, 1, 3, 8}},
      // The view of cpu-smm-0 follows, with ram0 over the VGA window.
      {"pc_64m_booted_e1000", 22,
       {Range(0, 0x9FFFF, kRam, "ram0"), Range(0xC0000, 0xCAFFF, kRom, "ram0", 0xC0000),
        Range(0xFD000000, 0xFDFFFFFF, kRam, "vga.vram"),
        Range(0xFEBF0400, 0xFEBF041F, kDevice, "vga ioports remapped")},
       {0, 2, 8, 12}},
      {"pc_64m_pc_ram_start", 8, {Range(0x100000, 0x3FFFFFF, kRam, "pc.ram", 0x100000)}, {3}},
      {"pc_5g_start", 10,
       {Range(0x100000, 0xBFFFFFFF, kRam, "ram0", 0x100000),
        Range(0x100000000, 0x17FFFFFFF, kRam, "ram0", 0xC0000000)},
       {4, 9}},
      {"pc_5g_booted_e1000", 23,
       {Range(0xF0000, 0xFFFFF, kRom, "ram0", 0xF0000),
        Range(0x100000000, 0x17FFFFFFF, kRam, "ram0", 0xC0000000)},
       {6, 22}},
      // The view of cpu-smm-0 comes first.
      {"q35_64m_start", 8,
       {Range(0, 0xBFFFF, kRam, "ram0"), Range(0xFEE00000, 0xFEEFFFFF, kDevice, "apic-msi")},
       {0, 6}},
      {"q35_5g_start", 10,
       {Range(0x100000, 0x7FFFFFFF, kRam, "ram0", 0x100000),
        Range(0x100000000, 0x1BFFFFFFF, kRam, "ram0", 0x80000000)},
       {4, 9}},
      {"q35_5g_booted_e1000", 26,
       {Range(0xB0000000, 0xBFFFFFFF, kDevice, "pcie-mmcfg-mmio"),
        Range(0x100000000, 0x1BFFFFFFF, kRam, "ram0", 0x80000000)},
       {8, 25}},
      {"q35_5g_kvm_start", 10,
       {Range(0xE0000, 0xFFFFF, kRom, "pc.bios", 0x20000),
        Range(0xFEC00000, 0xFEC00FFF, kDevice, "kvm-ioapic"),
        Range(0x100000000, 0x1BFFFFFFF, kRam, "ram0", 0x80000000)},
       {3, 5, 9}},
      {"later_form", 12,
       {Range(0xFC000000, 0xFCFFFFFF, kDevice, "0000:01:00.0 BAR 2 mmaps[0]"),
        Range(0xFFC80000, 0xFFFFFFFF, kRom, "system.flash0"),
        Range(0x180000000, 0x1BFFFFFFF, kRam, "mem1")},
       {6, 9, 11}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    std::vector<MapRange> ranges;
    std::string why;
    // A refused output ends the whole test here and shows the parser's own reason, as there would
    // be no ranges to compare.
    ASSERT_TRUE(kestrin::ParseMemoryMap(qemu_test::MtreeOutput(row.output), &ranges, &why)) << why;
    EXPECT_EQ(ranges.size(), row.count);
    for (size_t i = 0; i < row.some.size(); ++i) {
      // Guards the index on the next line: the count check above records a failure but goes on, so
      // with too few ranges the access would run past the end of the vector.
      ASSERT_LT(row.places[i], ranges.size());
      EXPECT_EQ(ranges[row.places[i]], row.some[i]) << "range " << row.places[i];
    }
  }
}

// Rows either spoil the header, so that no view is found, or put something wrong below a good
// header. One bad line refuses the whole output; no partial map comes back.
TEST(ParseMemoryMap, RefusesWhatIsNotAFlatViewOfAsMemory) {
  // All three lines matter. Without the root line, or with "memory-2" as the name, a good range
  // line below them still ends in "no flat view".
  const std::string head =
      "FlatView #0\n AS \"memory\", root: system\n Root memory region: system\n";
  // A valid line, so a row that adds it fails for another reason. It ends at 0x9ffff: a range from
  // 0x90000 after it overlaps, and placed after one that starts at 0xa0000 it is out of order.
  const std::string ram = "  0000000000000000-000000000009ffff (prio 0, ram): ram0\n";
  const struct {
    const char* name;
    std::string text;
    // Only the beginning of the reason. Rows that stop before the quoted line check the kind of
    // refusal and leave the rest open.
    const char* why;
  } rows[] = {
      {"nothing", "", "no flat view of the address space \"memory\""},
      {"the tree of \"info mtree\" without -f",
       "address-space: memory\n  0000000000000000-ffffffffffffffff (prio 0, i/o): system\n",
       "no flat view of the address space \"memory\""},
      {"only other address spaces",
       "FlatView #0\n AS \"I/O\", root: io\n Root memory region: io\n"
       "  0000000000000000-0000000000000007 (prio 0, i/o): dma-chan\n\n",
       "no flat view of the address space \"memory\""},
      {"an address space named like it",
       "FlatView #0\n AS \"memory-2\", root: system\n Root memory region: system\n" + ram,
       "no flat view of the address space \"memory\""},
      {"no rendered view", head + "  No rendered FlatView\n\n",
       "the flat view of the address space \"memory\" has no ranges"},
      {"a view without its root line", "FlatView #0\n AS \"memory\", root: system\n" + ram,
       "no flat view of the address space \"memory\""},
      {"a word that is not hex", head + "  00000000000zzzzz-000000000009ffff (prio 0, ram): ram0\n",
       "a line of the flat view is not a range: \"  00000000000zzzzz-000000000009ffff (prio 0, "
       "ram): ram0\""},
      {"an address of 17 digits", head + "  00000000000000000-0009ffff (prio 0, ram): ram0\n",
       "a line of the flat view is not a range"},
      {"the last address below the first", head + "  00000000000a0000-000000000009ffff "
                                                   "(prio 0, ram): ram0\n",
       "a line of the flat view is not a range"},
      {"no priority", head + "  0000000000000000-000000000009ffff (ram): ram0\n",
       "a line of the flat view is not a range"},
      {"no type", head + "  0000000000000000-000000000009ffff (prio 0, ): ram0\n",
       "a line of the flat view is not a range"},
      {"no region", head + "  0000000000000000-000000000009ffff (prio 0, ram): \n",
       "a line of the flat view is not a range"},
      {"an offset that is not hex", head + "  0000000000100000-0000000003ffffff (prio 0, ram): "
                                           "ram0 @0x100000\n",
       "a line of the flat view is not a range"},
      {"a line cut short", head + "  0000000000100000-00000000\n",
       "a line of the flat view is not a range"},
      {"another line among the ranges", head + ram + " Dispatch\n",
       "a line of the flat view is not a range: \" Dispatch\""},
      {"ranges that overlap",
       head + ram + "  0000000000090000-00000000000bffff (prio 1, i/o): vga-lowmem\n",
       "the ranges of the flat view are out of order at \"  0000000000090000-00000000000bffff "
       "(prio 1, i/o): vga-lowmem\""},
      {"ranges out of order",
       head + "  00000000000a0000-00000000000bffff (prio 1, i/o): vga-lowmem\n" + ram,
       "the ranges of the flat view are out of order"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Filled beforehand with a range that no row's text contains, so that clearing or appending to
    // the vector shows up below.
    std::vector<MapRange> ranges = {Range(1, 2, kRam, "kept")};
    std::string why;
    EXPECT_FALSE(kestrin::ParseMemoryMap(row.text, &ranges, &why));
    // Searching backwards from position 0 can match only at index 0, so the comparison with 0
    // means "starts with"; otherwise the result is npos.
    EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
    // A failed parse must leave the caller's ranges as they were. In the " Dispatch" row a good
    // line comes before the bad one, so ranges read so far must not reach the output until the
    // whole view has been accepted.
    EXPECT_EQ(ranges, std::vector<MapRange>{Range(1, 2, kRam, "kept")});
  }
}

TEST(ParseMemoryMap, TakesRangeLinesInEveryFormQemuPrints) {
  // Another AS line follows the one for "memory", and the view must stay chosen after it. The
  // lines end in "\r\n" here, in "\n" in the test above; the parser has to take both.
  const std::string head =
      "FlatView #2\r\n AS \"memory\", root: system\r\n AS \"cpu-memory-0\", root: system\r\n"
      " Root memory region: system\r\n";
  const struct {
    const char* name;
    const char* line;
    MapRange range;
  } rows[] = {
      {"RAM at offset 0", "  0000000000000000-000000000009ffff (prio 0, ram): ram0",
       Range(0, 0x9FFFF, kRam, "ram0")},
      {"an offset", "  0000000000100000-0000000003ffffff (prio 0, ram): ram0 @0000000000100000",
       Range(0x100000, 0x3FFFFFF, kRam, "ram0", 0x100000)},
      {"ROM", "  00000000000e0000-00000000000fffff (prio 0, rom): pc.bios @0000000000020000",
       Range(0xE0000, 0xFFFFF, kRom, "pc.bios", 0x20000)},
      {"a ROM device reading as memory", "  00000000ffc00000-00000000ffffffff (prio 0, romd): "
                                         "system.flash0",
       Range(0xFFC00000, 0xFFFFFFFF, kRom, "system.flash0")},
      {"non-volatile RAM", "  0000000180000000-00000001bfffffff (prio 0, nv-ram): mem1",
       Range(0x180000000, 0x1BFFFFFFF, kRam, "mem1")},
      {"a device's own memory", "  00000000fc000000-00000000fcffffff (prio 1, ramd): bar",
       Range(0xFC000000, 0xFCFFFFFF, kDevice, "bar")},
      {"a type this reader does not know", "  00000000fc000000-00000000fcffffff (prio 1, x): y",
       Range(0xFC000000, 0xFCFFFFFF, kDevice, "y")},
      {"a negative priority", "  00000000fec00000-00000000fec00fff (prio -1, i/o): ioapic",
       Range(0xFEC00000, 0xFEC00FFF, kDevice, "ioapic")},
      {"a name with blanks and an offset",
       "  00000000febf0180-00000000febf03ff (prio 1, i/o): vga.mmio @0000000000000180",
       Range(0xFEBF0180, 0xFEBF03FF, kDevice, "vga.mmio", 0x180)},
      {"under KVM, twice", "  0000000000000000-000000000009ffff (prio 0, ram): ram0 KVM KVM",
       Range(0, 0x9FFFF, kRam, "ram0")},
      {"under KVM with an offset",
       "  0000000100000000-00000001bfffffff (prio 0, ram): ram0 @0000000080000000 KVM",
       Range(0x100000000, 0x1BFFFFFFF, kRam, "ram0", 0x80000000)},
      {"the top of the 64-bit space", "  ffffffffffff0000-ffffffffffffffff (prio 0, rom): top",
       Range(0xFFFFFFFFFFFF0000, 0xFFFFFFFFFFFFFFFF, kRom, "top")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<MapRange> ranges;
    std::string why;
    // The row's line gets its line end here, and the blank line closes the view. A "\r" left on
    // the line would become part of the region, and "ram0\r" would not equal "ram0".
    ASSERT_TRUE(kestrin::ParseMemoryMap(head + row.line + "\r\n\r\n", &ranges, &why)) << why;
    // Comparing whole vectors also fails on a second range. The region has to come out bare: "ram0
    // KVM KVM" gives "ram0", and "@0000000080000000 KVM" leaves only the offset 0x80000000.
    EXPECT_EQ(ranges, std::vector<MapRange>{row.range});
  }
}

}  // namespace

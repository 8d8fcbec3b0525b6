// The layout of the driver's request packets, as the program and the driver both lay them
// out: each field's offset and each struct's size. The program keeps its own copies of
// these structs (device/memory_device.h); a test beside the program's holds its copies to
// the same table.
#include <gtest/gtest.h>

#include <cstddef>

#include "kestrin/kestrin.h"

namespace {

// Compares the compiler's layout of the driver's packet structs with a table of plain numbers. A
// row pairs an offsetof or sizeof, worked out when the test is compiled, with the byte count
// expected for it, and a single loop compares the pairs and names the row that differs. No driver
// is opened and no state is kept, so a failure points at the struct's declaration or at the
// build's packing.
struct Field {
  const char* name;
  size_t offset;
  size_t expected;
};

// A field added to a packet needs a row here. Without one, the sizeof row may still catch it, but
// not when the field fits into bytes the struct already had to spare.
TEST(RequestLayout, EachPacketIsLaidOutAsThePlatformsStructsAre) {
  using kestrin::ADDRPAIR;
  using kestrin::REFINFO;
  using kestrin::SNAPINFO;
  using kestrin::SOURCEINFO;
  using kestrin::SPACEINFO;
  using kestrin::TABLEINFO;
  using kestrin::TABLESINFO;
  using kestrin::WALKINFO;
  using kestrin::WALKLEVEL;
  // The pad fields have rows because a size alone can hide a change: a new two-byte field cut from
  // the front of WALKLEVEL's pad would move pad from 18 to 20 and leave the size at 24. Nested
  // packets add up the same way: four TABLEINFO of 16 bytes bring TABLESINFO to longMode at 64,
  // and the 120 bytes after WALKINFO.level's offset of 40 are five WALKLEVELs of 24.
  const Field fields[] = {
      {"SPACEINFO.cpu", offsetof(SPACEINFO, cpu), 0},
      {"SPACEINFO.linear", offsetof(SPACEINFO, linear), 2},
      {"SPACEINFO.mode", offsetof(SPACEINFO, mode), 4},
      {"SPACEINFO.reserved", offsetof(SPACEINFO, reserved), 6},
      {"SPACEINFO.cr3", offsetof(SPACEINFO, cr3), 8},
      {"SPACEINFO.last", offsetof(SPACEINFO, last), 16},
      {"sizeof SPACEINFO", sizeof(SPACEINFO), 24},
      {"ADDRPAIR.in", offsetof(ADDRPAIR, in), 0},
      {"ADDRPAIR.out", offsetof(ADDRPAIR, out), 8},
      {"sizeof ADDRPAIR", sizeof(ADDRPAIR), 16},
      {"WALKLEVEL.entryAddress", offsetof(WALKLEVEL, entryAddress), 0},
      {"WALKLEVEL.entry", offsetof(WALKLEVEL, entry), 8},
      {"WALKLEVEL.level", offsetof(WALKLEVEL, level), 16},
      {"WALKLEVEL.pad", offsetof(WALKLEVEL, pad), 18},
      {"sizeof WALKLEVEL", sizeof(WALKLEVEL), 24},
      {"WALKINFO.mode", offsetof(WALKINFO, mode), 0},
      {"WALKINFO.levels", offsetof(WALKINFO, levels), 2},
      {"WALKINFO.end", offsetof(WALKINFO, end), 4},
      {"WALKINFO.stopLevel", offsetof(WALKINFO, stopLevel), 6},
      {"WALKINFO.cr3", offsetof(WALKINFO, cr3), 8},
      {"WALKINFO.physical", offsetof(WALKINFO, physical), 16},
      {"WALKINFO.pageBytes", offsetof(WALKINFO, pageBytes), 24},
      {"WALKINFO.pkeys", offsetof(WALKINFO, pkeys), 32},
      {"WALKINFO.pad", offsetof(WALKINFO, pad), 34},
      {"WALKINFO.level", offsetof(WALKINFO, level), 40},
      {"sizeof WALKINFO", sizeof(WALKINFO), 160},
      {"SOURCEINFO.name", offsetof(SOURCEINFO, name), 0},
      {"SOURCEINFO.gone", offsetof(SOURCEINFO, gone), 64},
      {"SOURCEINFO.pad", offsetof(SOURCEINFO, pad), 66},
      {"sizeof SOURCEINFO", sizeof(SOURCEINFO), 68},
      {"TABLEINFO.base", offsetof(TABLEINFO, base), 0},
      {"TABLEINFO.limit", offsetof(TABLEINFO, limit), 8},
      {"TABLEINFO.selector", offsetof(TABLEINFO, selector), 12},
      {"TABLEINFO.present", offsetof(TABLEINFO, present), 14},
      {"sizeof TABLEINFO", sizeof(TABLEINFO), 16},
      {"TABLESINFO.gdt", offsetof(TABLESINFO, gdt), 0},
      {"TABLESINFO.idt", offsetof(TABLESINFO, idt), 16},
      {"TABLESINFO.ldt", offsetof(TABLESINFO, ldt), 32},
      {"TABLESINFO.tss", offsetof(TABLESINFO, tss), 48},
      {"TABLESINFO.longMode", offsetof(TABLESINFO, longMode), 64},
      {"TABLESINFO.pad", offsetof(TABLESINFO, pad), 66},
      {"sizeof TABLESINFO", sizeof(TABLESINFO), 72},
      {"REFINFO.name", offsetof(REFINFO, name), 0},
      {"REFINFO.last", offsetof(REFINFO, last), 64},
      {"REFINFO.set", offsetof(REFINFO, set), 72},
      {"REFINFO.pad", offsetof(REFINFO, pad), 74},
      {"sizeof REFINFO", sizeof(REFINFO), 80},
      {"SNAPINFO.state", offsetof(SNAPINFO, state), 0},
      {"SNAPINFO.percent", offsetof(SNAPINFO, percent), 2},
      {"SNAPINFO.pad", offsetof(SNAPINFO, pad), 4},
      {"SNAPINFO.doneBytes", offsetof(SNAPINFO, doneBytes), 8},
      {"SNAPINFO.totalBytes", offsetof(SNAPINFO, totalBytes), 16},
      {"sizeof SNAPINFO", sizeof(SNAPINFO), 24},
  };
  // EXPECT rather than ASSERT, so one run lists each row that moved; an early field that grows
  // usually shifts the ones behind it too.
  for (const Field& field : fields) EXPECT_EQ(field.offset, field.expected) << field.name;
}

}  // namespace

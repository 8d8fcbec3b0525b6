// The program's copies of the driver's request packets and codes (device/memory_device.h)
// against the driver's own (kestrin/kestrin.h): the same codes, values, field offsets and
// sizes. The driver's test holds its side to the layout the two agree on.
#include <gtest/gtest.h>

#include <cstddef>

#include "device/memory_device.h"
#include "kestrin/kestrin.h"

namespace {

// Expects field of the program's struct S at the offset the driver's S has it.
#define EXPECT_SAME_FIELD(S, field) \
  EXPECT_EQ(offsetof(::S, field), offsetof(kestrin::S, field)) << #S "." #field

TEST(RequestLayout, TheProgramsPacketsAreTheDriversOnes) {
  EXPECT_SAME_FIELD(SPACEINFO, cpu);
  EXPECT_SAME_FIELD(SPACEINFO, linear);
  EXPECT_SAME_FIELD(SPACEINFO, mode);
  EXPECT_SAME_FIELD(SPACEINFO, cr3);
  EXPECT_SAME_FIELD(SPACEINFO, last);
  EXPECT_SAME_FIELD(ADDRPAIR, in);
  EXPECT_SAME_FIELD(ADDRPAIR, out);
  EXPECT_SAME_FIELD(WALKLEVEL, entryAddress);
  EXPECT_SAME_FIELD(WALKLEVEL, entry);
  EXPECT_SAME_FIELD(WALKLEVEL, level);
  EXPECT_SAME_FIELD(WALKINFO, mode);
  EXPECT_SAME_FIELD(WALKINFO, levels);
  EXPECT_SAME_FIELD(WALKINFO, end);
  EXPECT_SAME_FIELD(WALKINFO, stopLevel);
  EXPECT_SAME_FIELD(WALKINFO, cr3);
  EXPECT_SAME_FIELD(WALKINFO, physical);
  EXPECT_SAME_FIELD(WALKINFO, pageBytes);
  EXPECT_SAME_FIELD(WALKINFO, pkeys);
  EXPECT_SAME_FIELD(WALKINFO, level);
  EXPECT_SAME_FIELD(SOURCEINFO, name);
  EXPECT_SAME_FIELD(SOURCEINFO, gone);
  EXPECT_SAME_FIELD(TABLEINFO, base);
  EXPECT_SAME_FIELD(TABLEINFO, limit);
  EXPECT_SAME_FIELD(TABLEINFO, selector);
  EXPECT_SAME_FIELD(TABLEINFO, present);
  EXPECT_SAME_FIELD(TABLESINFO, gdt);
  EXPECT_SAME_FIELD(TABLESINFO, idt);
  EXPECT_SAME_FIELD(TABLESINFO, ldt);
  EXPECT_SAME_FIELD(TABLESINFO, tss);
  EXPECT_SAME_FIELD(TABLESINFO, longMode);
  EXPECT_SAME_FIELD(REFINFO, name);
  EXPECT_SAME_FIELD(REFINFO, last);
  EXPECT_SAME_FIELD(REFINFO, set);
  EXPECT_SAME_FIELD(SNAPINFO, state);
  EXPECT_SAME_FIELD(SNAPINFO, percent);
  EXPECT_SAME_FIELD(SNAPINFO, doneBytes);
  EXPECT_SAME_FIELD(SNAPINFO, totalBytes);
  EXPECT_EQ(sizeof(::SPACEINFO), sizeof(kestrin::SPACEINFO));
  EXPECT_EQ(sizeof(::ADDRPAIR), sizeof(kestrin::ADDRPAIR));
  EXPECT_EQ(sizeof(::WALKLEVEL), sizeof(kestrin::WALKLEVEL));
  EXPECT_EQ(sizeof(::WALKINFO), sizeof(kestrin::WALKINFO));
  EXPECT_EQ(sizeof(::SOURCEINFO), sizeof(kestrin::SOURCEINFO));
  EXPECT_EQ(sizeof(::TABLEINFO), sizeof(kestrin::TABLEINFO));
  EXPECT_EQ(sizeof(::TABLESINFO), sizeof(kestrin::TABLESINFO));
  EXPECT_EQ(sizeof(::REFINFO), sizeof(kestrin::REFINFO));
  EXPECT_EQ(sizeof(::SNAPINFO), sizeof(kestrin::SNAPINFO));
}

TEST(RequestLayout, TheProgramsCodesAreTheDriversOnes) {
  struct Row {
    const char* name;
    unsigned program, driver;
  } rows[] = {
      {"DEVFN_QUERY_CPUS", DEVFN_QUERY_CPUS, kestrin::kFnQueryCpus},
      {"DEVFN_SET_SPACE", DEVFN_SET_SPACE, kestrin::kFnSetSpace},
      {"DEVFN_LINEAR_OF", DEVFN_LINEAR_OF, kestrin::kFnLinearOf},
      {"DEVFN_PHYSICAL_OF", DEVFN_PHYSICAL_OF, kestrin::kFnPhysicalOf},
      {"DEVFN_WALK", DEVFN_WALK, kestrin::kFnWalk},
      {"DEVFN_SOURCE_INFO", DEVFN_SOURCE_INFO, kestrin::kFnSourceInfo},
      {"DEVFN_MAP_TSS64", DEVFN_MAP_TSS64, kestrin::kFnMapTss64},
      {"DEVFN_MAP_LDT64", DEVFN_MAP_LDT64, kestrin::kFnMapLdt64},
      {"DEVFN_QUERY_TABLES", DEVFN_QUERY_TABLES, kestrin::kFnQueryTables},
      {"DEVFN_MAP_REFERENCE64", DEVFN_MAP_REFERENCE64, kestrin::kFnMapReference64},
      {"DEVFN_UNMAP_REFERENCE64", DEVFN_UNMAP_REFERENCE64, kestrin::kFnUnmapReference64},
      {"DEVFN_REFERENCE_INFO", DEVFN_REFERENCE_INFO, kestrin::kFnReferenceInfo},
      {"DEVFN_BEGIN_SNAPSHOT", DEVFN_BEGIN_SNAPSHOT, kestrin::kFnBeginSnapshot},
      {"DEVFN_SNAPSHOT_PROGRESS", DEVFN_SNAPSHOT_PROGRESS, kestrin::kFnSnapshotProgress},
      {"SNAPSHOT_NONE", SNAPSHOT_NONE, kestrin::SNAPSHOT_NONE},
      {"SNAPSHOT_RUNNING", SNAPSHOT_RUNNING, kestrin::SNAPSHOT_RUNNING},
      {"SNAPSHOT_DONE", SNAPSHOT_DONE, kestrin::SNAPSHOT_DONE},
      {"SNAPSHOT_FAILED", SNAPSHOT_FAILED, kestrin::SNAPSHOT_FAILED},
      {"PAGING_OFF", PAGING_OFF, kestrin::PAGING_OFF},
      {"PAGING_32", PAGING_32, kestrin::PAGING_32},
      {"PAGING_PAE", PAGING_PAE, kestrin::PAGING_PAE},
      {"PAGING_LONG4", PAGING_LONG4, kestrin::PAGING_LONG4},
      {"PAGING_LONG5", PAGING_LONG5, kestrin::PAGING_LONG5},
      {"WALK_PHYSICAL", WALK_PHYSICAL, kestrin::WALK_PHYSICAL},
      {"WALK_NOT_PRESENT", WALK_NOT_PRESENT, kestrin::WALK_NOT_PRESENT},
      {"WALK_NON_CANONICAL", WALK_NON_CANONICAL, kestrin::WALK_NON_CANONICAL},
  };
  for (const Row& row : rows) EXPECT_EQ(row.program, row.driver) << row.name;
}

}  // namespace

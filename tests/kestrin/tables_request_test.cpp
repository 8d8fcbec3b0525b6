// kFnQueryTables over the sources that have processor state: the chosen CPU's GDT and IDT
// with their limits, its LDTR and TR (null ones not present) and whether it runs in long
// mode; refused without processor state.
#include <gtest/gtest.h>
#include <os2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "buffer_source.h"
#include "elf_core_builder.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_monitor.h"
#include "kestrin/simulated_pc.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"

namespace {

using namespace kestrin_test;
using kestrin::TABLEINFO;
using kestrin::TABLESINFO;

// Compares two table answers field by field, naming the table that differs.
void ExpectTables(const TABLESINFO& got, const TABLESINFO& want) {
  const std::pair<const char*, const TABLEINFO TABLESINFO::*> tables[] = {
      {"gdt", &TABLESINFO::gdt}, {"idt", &TABLESINFO::idt},
      {"ldt", &TABLESINFO::ldt}, {"tss", &TABLESINFO::tss}};
  for (const auto& [name, member] : tables) {
    const TABLEINFO& g = got.*member;
    const TABLEINFO& w = want.*member;
    EXPECT_EQ(g.base, w.base) << name;
    EXPECT_EQ(g.limit, w.limit) << name;
    EXPECT_EQ(g.selector, w.selector) << name;
    EXPECT_EQ(g.present, w.present) << name;
  }
  EXPECT_EQ(got.longMode, want.longMode);
}

// A QEMU 7.2 "info registers" text of a long-mode CPU, trimmed to the lines read.
constexpr char kQemuLongMode[] =
    "CR0=80050033 CR2=0000000000000000 CR3=0000000000101000 CR4=00000020\n"
    "EFER=0000000000000500\n"
    "LDT=0000 0000000000000000 0000ffff 00008200 DPL=0 LDT\n"
    "TR =0028 0000000000104000 00000067 00008b00 DPL=0 TSS64-busy\n"
    "GDT=     0000000000103000 0000003f\n"
    "IDT=     0000000000105000 00000fff\n";

// One source and CPU, and what kFnQueryTables answers for it.
struct Row {
  const char* name;
  std::function<void(TempDir*)> install;
  USHORT cpu;
  USHORT rc;
  TABLESINFO want;
};

// Installs the driver with the setting, failing the test when it is refused.
void InstallSetting(const std::string& setting, const char* cr3 = nullptr,
                    const char* paging = nullptr) {
  std::string why;
  ASSERT_TRUE(kestrin::InstallWith(setting.c_str(), cr3, paging, &why)) << why;
}

// A long-mode dump of two CPUs: CPU 1's LDTR is null.
void InstallCore(TempDir* dir) {
  CoreCpuState first = {0x1000, 0x7F, 0x1800, 0xFFF, 0x11, 0, 0};
  first.tr = {0x28, 0x4000, 0x67};
  first.ldtr = {0x30, 0x5000, 0x3F};
  CoreCpuState second = {0x3000, 0x3F, 0x3800, 0x7FF, 0x11, 0, 0};
  second.tr = {0x2B, 0x6000, 0x67};
  second.ldtr = {0x0000, 0x7000, 0xFFFF};
  CoreLayout layout{true, EM_X86_64};
  layout.parts = {{PT_NOTE, 0, 0, TwoCpuNotes(first, second)},
                  {PT_LOAD, 0, 0x10000, Pattern(0x10000, 7)}};
  InstallSetting("core:" + dir->Write("core", Build(layout).file));
}

// A source whose one CPU is what QEMU's text says, as the QEMU source reads it.
void InstallQemuState(TempDir*) {
  kestrin::CpuTables tables;
  ASSERT_TRUE(kestrin::ParseCpuTables(kQemuLongMode, &tables));
  auto source = std::make_unique<kestrin::BufferSource>(std::vector<BYTE>(0x10000, 0));
  source->SetCpus({kestrin::StateOf(tables)});
  kestrin::InstallSource(std::move(source));
}

// A file of 64 KB, with a CPU of --cr3 and --paging or none.
void InstallFile(TempDir* dir, const char* cr3, const char* paging) {
  InstallSetting("file:" + dir->Write("image", Pattern(0x10000, 1)), cr3, paging);
}

using kestrin::SimulatedPc;
const Row kRows[] = {
    {"SimulatedPc", [](TempDir*) { InstallSetting("sim"); }, 0, NO_ERROR,
     {{SimulatedPc::kGdtAddress, SimulatedPc::kGdtLimit, 0, 1},
      {SimulatedPc::kIdtAddress, SimulatedPc::kIdtLimit, 0, 1},
      {0x111100, 0x3F, 0x48, 1},
      {0x111000, 0x2B, 0x50, 1},
      0,
      {}}},
    {"CoreCpu0", InstallCore, 0, NO_ERROR,
     {{0x1000, 0x7F, 0, 1}, {0x1800, 0xFFF, 0, 1}, {0x5000, 0x3F, 0x30, 1},
      {0x4000, 0x67, 0x28, 1}, 1, {}}},
    {"CoreCpu1NullLdtr", InstallCore, 1, NO_ERROR,
     {{0x3000, 0x3F, 0, 1}, {0x3800, 0x7FF, 0, 1}, {0, 0, 0, 0}, {0x6000, 0x67, 0x2B, 1}, 1,
      {}}},
    {"QemuInfoRegisters", InstallQemuState, 0, NO_ERROR,
     {{0x103000, 0x3F, 0, 1}, {0x105000, 0xFFF, 0, 1}, {0, 0, 0, 0}, {0x104000, 0x67, 0x28, 1},
      1, {}}},
    {"FileWithItsCpu", [](TempDir* d) { InstallFile(d, "1000", "4"); }, 0, NO_ERROR,
     {{}, {}, {}, {}, 1, {}}},
    {"FileWithoutState", [](TempDir* d) { InstallFile(d, nullptr, nullptr); }, 0,
     ERROR_BAD_COMMAND, {}},
};

class TablesRequestTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  os2::VirtualClock clock_;
  TempDir dir_;
};

TEST_P(TablesRequestTest, TellsTheChosenCpusTables) {
  const Row& row = GetParam();
  row.install(&dir_);
  CpuDevice cpus;
  ASSERT_EQ(cpus.Open(), NO_ERROR);
  if (row.cpu != 0) {
    kestrin::SPACEINFO space;
    ASSERT_EQ(cpus.SetSpace(row.cpu, false, &space), NO_ERROR);
  }
  TABLESINFO got;
  std::memset(&got, 0, sizeof got);
  EXPECT_EQ(cpus.QueryTables(&got), row.rc);
  ExpectTables(got, row.want);
}

INSTANTIATE_TEST_SUITE_P(Sources, TablesRequestTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::string(row.param.name);
                         });

TEST(TablesRequest, WithoutItsDataPacketIsRefused) {
  os2::VirtualClock clock;
  os2::PlatformStart(&clock, nullptr);
  InstallSetting("sim");
  CpuDevice cpus;
  ASSERT_EQ(cpus.Open(), NO_ERROR);
  ULONG unused = 0;
  const USHORT rc = cpus.Ask<ULONG, void>(kestrin::kFnQueryTables, &unused, nullptr);
  EXPECT_EQ(rc, ERROR_INVALID_PARAMETER);
  os2::PlatformStop();
}

}  // namespace

// The linear view over the test device's hand-written page mappings: Ctrl+L there and
// back, the bytes not present, the limits, the steps and the searches of a 64-bit space,
// the CPU dialog (Ctrl+U), the walk box (Ctrl+W), a source without processor state, and
// the title that follows it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "display/dump_page.h"
#include "scoped_variable.h"
#include "whole_program.h"

namespace testing_program {
namespace {

constexpr uint64_t kKernel = 0xFFFFFFFF81000000;  // a kernel page, frame 0x100000
constexpr uint64_t kAlias = 0x7000;                // the lowest page of frame 0x100000
constexpr uint64_t kPairLow = 0xFFFF888000400000;  // a pair of pages on distant frames
constexpr uint64_t kPairHigh = kPairLow + 0x1000;
constexpr uint64_t kLongCr3 = 0x2C0A000;

// An address as the address dialog takes it.
std::string FormatAddress(uint64_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
  return text;
}

// The frame's title.
std::string FrameTitle() {
  CHAR text[128] = {};
  WinQueryWindowText(mainWindow.hwndFrame, sizeof text, text);
  return text;
}

// The width of the client window in pixels.
LONG ClientWidth() {
  RECTL rect = {};
  WinQueryWindowRect(mainWindow.hwndClient, &rect);
  return rect.xRight - rect.xLeft;
}

// A whole program over a source of CPUs in long mode (CPU 1 with a CR3 of its own) whose
// linear space maps a few pages.
class LinearViewTest : public WholeProgram {
 protected:
  void SetUp() override {
    WholeProgram::SetUp();
    memory.cpus = {{PAGING_LONG4, kLongCr3}, {PAGING_LONG4, 0x5000}};
    memory.linear.frames = {{kAlias, 0x100000},
                            {kKernel, 0x100000},
                            {kPairLow, 0x500000},
                            {kPairHigh, 0xC00000}};
    memory.Put(0x100000, "KERNEL", 6);
  }
  // Scripts Ctrl+L at t_ms.
  void ToggleAt(uint64_t t_ms) { Ctrl(t_ms, 'l'); }
  // The log's functions from the first request of function on.
  std::vector<USHORT> FunctionsFrom(USHORT function) const {
    std::vector<USHORT> all = memory.Functions();
    auto first = std::find(all.begin(), all.end(), function);
    return std::vector<USHORT>(first, all.end());
  }
};

TEST_F(LinearViewTest, CtrlLReleasesChangesTheSpaceAndMapsAgainThenBack) {
  GoTo(100, "100000");
  ToggleAt(300);
  At(500, [this] {
    EXPECT_EQ(viewState.linear, 1);
    EXPECT_EQ(viewState.viewAddress, kAlias) << "the lowest linear address of the frame";
    EXPECT_EQ(viewState.lastAddress, ~PhysAddr{0});
    EXPECT_EQ(viewState.searchEnd, ~PhysAddr{0}) << "the find dialogs offer the space's end";
    EXPECT_EQ(pageLayout.digits, 16);
    EXPECT_EQ(ClientWidth(), ClientCxFor(PageLayoutFor(16))) << "the window grew";
    EXPECT_EQ(PageAddress(0), "0000000000007000");
    EXPECT_EQ(FrameTitle(), "Quandrel - CPU 0 linear CR3 0000000002C0A000");
    EXPECT_NE(Text().find("4B 45 52 4E 45 4C"), std::string::npos) << Text();
    const std::vector<USHORT> order = FunctionsFrom(DEVFN_QUERY_CPUS);
    const std::vector<USHORT> expected = {DEVFN_QUERY_CPUS, DEVFN_UNMAP, DEVFN_SET_SPACE,
                                          DEVFN_LINEAR_OF, DEVFN_MAP64};
    EXPECT_EQ(order, expected);
  });
  ToggleAt(600);
  At(800, [this] {
    EXPECT_EQ(viewState.linear, 0);
    EXPECT_EQ(viewState.viewAddress, 0x100000u);
    EXPECT_EQ(pageLayout.digits, 8);
    EXPECT_EQ(ClientWidth(), CLIENT_CX);
    EXPECT_EQ(viewState.lastAddress, kMemorySize - 1);
    EXPECT_EQ(MemoryDeviceForm(), RequestForm::Narrow);
    EXPECT_EQ(FrameTitle(), "Quandrel");
  });
  Close(900);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(memory.live_mappings, 0);
}

// Where Ctrl+L takes a view: from a physical address to the linear one, or back.
struct Crossing {
  const char* name;
  bool fromLinear;
  uint64_t from;
  uint64_t to;
};

// Names the row in a failure message.
void PrintTo(const Crossing& c, std::ostream* os) { *os << c.name; }

class CrossingTest : public LinearViewTest, public ::testing::WithParamInterface<Crossing> {};

TEST_P(CrossingTest, TheViewGoesToTheAddressThatMapsOrKeepsItsValue) {
  const Crossing& c = GetParam();
  if (c.fromLinear) {
    ToggleAt(100);
    GoTo(200, FormatAddress(c.from));
  } else {
    GoTo(100, FormatAddress(c.from));
  }
  ToggleAt(400);
  At(600, [c] { EXPECT_EQ(viewState.viewAddress, c.to); });
  Close(700);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CrossingTest,
    ::testing::Values(Crossing{"MappedFrame", false, 0x100010, kAlias + 0x10},
                      Crossing{"UnmappedFrame", false, 0x300000, 0x300000},
                      Crossing{"PresentPage", true, kKernel + 0x20, 0x100020},
                      Crossing{"PairHighPage", true, kPairHigh + 0x80, 0xC00080},
                      Crossing{"AbsentBelowThePhysicalTop", true, 0x20000, 0x20000},
                      Crossing{"AbsentAboveIt", true, 0xFFFFFFFF90000000, 0xFFFF00}),
    [](const ::testing::TestParamInfo<Crossing>& row) { return std::string(row.param.name); });

TEST_F(LinearViewTest, BytesNotPresentAreDashesAndBlanksAtTwoQuestionsATick) {
  ToggleAt(100);
  GoTo(200, "FFFFFFFF81000F80");
  At(400, [this] { memory.linear.span_asks = 0; });
  At(900, [this] {
    EXPECT_EQ(RowText(0).find("--"), std::string::npos) << "row 0 is present";
    const std::string hex = "-- -- -- -- -- -- -- --";
    for (int r = 8; r < 16; ++r) {
      std::string row;
      for (int c = pageLayout.hexCol; c < pageLayout.charCol; ++c) {
        row += static_cast<char>(textCellWindow.pageBuf[2 * (pageLayout.cols * r + c)]);
      }
      EXPECT_NE(row.find(hex), std::string::npos) << "row " << r << ": " << row;
      for (int j = 0; j < BYTES_PER_ROW; ++j) {
        EXPECT_EQ(textCellWindow.pageBuf[2 * (pageLayout.cols * r + pageLayout.charCol + j)], ' ')
            << "row " << r << " byte " << j;
      }
    }
    // Four ticks, two questions each: the present page's and the absent one's.
    EXPECT_LE(memory.linear.span_asks, 8);
  });
  Close(1000);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, AChangedByteIsMarkedOnlyWhenPresent) {
  ScopedVariable marks("QUANDREL_MARKS", "1");
  ToggleAt(100);
  GoTo(200, "FFFFFFFF81000F80");
  At(400, [this] {
    memory.bytes[0x100F80] = 0x41;
    memory.linear.frames.erase(kKernel);
  });
  At(700, [] {
    for (int p = 0; p < PAGE_BYTES; ++p) {
      EXPECT_EQ(pageCache.markTicks[p], 0) << "position " << p << " is absent now";
    }
    EXPECT_EQ(pageCache.absent[0], 1);
  });
  At(800, [this] { memory.linear.frames[kKernel] = 0x100000; });
  At(1000, [] {
    EXPECT_EQ(pageCache.absent[0], 0);
    EXPECT_NE(pageCache.markTicks[0], 0) << "a byte come back is a change";
    EXPECT_EQ(pageCache.markTicks[0x80], 0) << "the absent half stays plain";
  });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

// A move in the linear space of long mode: where the view ends and whether it was refused.
struct LinearMove {
  const char* name;
  const char* from;
  USHORT vk;
  uint64_t to;
  bool refused;
};

// Names the row in a failure message.
void PrintTo(const LinearMove& m, std::ostream* os) { *os << m.name; }

class LinearMovesTest : public LinearViewTest,
                        public ::testing::WithParamInterface<LinearMove> {};

TEST_P(LinearMovesTest, StepsStayWithinTheSixtyFourBitSpace) {
  const LinearMove& m = GetParam();
  ToggleAt(100);
  GoTo(200, m.from);
  Key(400, m.vk);
  At(1600, [this, m] {
    EXPECT_EQ(viewState.viewAddress, m.to);
    EXPECT_EQ(Showed("Address is out of range.", 400, 1600), m.refused);
  });
  Close(1700);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, LinearMovesTest,
    ::testing::Values(
        LinearMove{"EndToTheTop", "FFFFFFFFFFFFEF00", VK_END, 0xFFFFFFFFFFFFFF00, false},
        LinearMove{"EndPastTheTop", "FFFFFFFFFFFFF000", VK_END, 0xFFFFFFFFFFFFF000, true},
        LinearMove{"RightAtTheTop", "FFFFFFFFFFFFFF00", VK_RIGHT, 0xFFFFFFFFFFFFFF00, true},
        LinearMove{"LeftAtZero", "0", VK_LEFT, 0, true},
        LinearMove{"DownAcrossTheCanonicalHole", "00007FFFFFFFFFF0", VK_DOWN, 0x800000000000,
                   false}),
    [](const ::testing::TestParamInfo<LinearMove>& row) { return std::string(row.param.name); });

TEST_F(LinearViewTest, TheAddressDialogTakesSixteenDigitsUpToTheLastView) {
  ToggleAt(100);
  GoTo(200, "FFFFFFFFFFFFFF00");
  At(500, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFFFFFFFFFF00); });
  GoTo(600, "FFFFFFFFFFFFFF01");
  At(2000, [this] {
    EXPECT_EQ(viewState.viewAddress, 0xFFFFFFFFFFFFFF00);
    EXPECT_TRUE(Showed("Address is out of range.", 600, 2000));
  });
  Close(2100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, AScanForwardStopsAtTheTopWithoutWrapping) {
  ToggleAt(100);
  GoTo(200, "FFFFFFFFFFFFFEE0");
  Ctrl(400, 'f');
  At(1500, [] {
    EXPECT_EQ(viewState.viewAddress, 0xFFFFFFFFFFFFFF00);
    EXPECT_EQ(viewState.scanForward, 0);
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, TheTablesAreAtTheirLinearBases) {
  memory.cpus[0].gdt_linear = 0xFFFFFE0000001000;
  memory.cpus[0].idt_linear = 0xFFFFFE0000000000;
  ToggleAt(100);
  Ctrl(200, 'g');
  At(300, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFE0000001000); });
  Ctrl(400, 'i');
  At(500, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFE0000000000); });
  Close(600);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(memory.AddressesOf<uint64_t>(DEVFN_MAP_GDT64).size(), 1u);
  EXPECT_EQ(memory.AddressesOf<uint64_t>(DEVFN_MAP_IDT64).size(), 1u);
}

TEST_F(LinearViewTest, ATextSearchOfTheWholeSpaceFindsANeedleAcrossDistantFrames) {
  memory.Put(0x500FFC, "NEED", 4);
  memory.Put(0xC00000, "LE", 2);
  ToggleAt(100);
  At(150, [this] { memory.linear.span_asks = 0; });
  Find(200, 't', "NEEDLE", "0");
  // The search runs at 290, before the first tick after the dialog.
  At(300, [this] {
    EXPECT_EQ(viewState.viewAddress, kPairLow + 0xFFC);
    // Two absent ranges lie before the needle, below the alias page and from past it to
    // the pair (across the canonical hole): one question skips each whole, and the chunk
    // that begins just short of its end asks of its own bytes at most twice.
    EXPECT_LE(memory.linear.span_asks, 2 * 3);
  });
  Close(400);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, TheTitleFollowsTheSourceTheStateAndTheCpu) {
  memory.source_name = "qemu:qmp.sock";
  At(100, [] { EXPECT_EQ(FrameTitle(), "Quandrel - qemu:qmp.sock"); });
  Key(200, VK_F9);
  At(300, [] { EXPECT_EQ(FrameTitle(), "Quandrel - qemu:qmp.sock - frozen"); });
  Key(400, VK_F10);
  At(450, [this] { memory.gone = 1; });
  At(700, [] { EXPECT_EQ(FrameTitle(), "Quandrel - qemu:qmp.sock - QEMU gone"); });
  At(750, [this] { memory.gone = 0; });
  Ctrl(800, 'u');
  Replace(820, "1");
  Key(840, VK_NEWLINE);
  At(1000, [] { EXPECT_EQ(FrameTitle(), "Quandrel - qemu:qmp.sock - CPU 1"); });
  ToggleAt(1100);
  At(1300, [] {
    EXPECT_EQ(FrameTitle(),
              "Quandrel - qemu:qmp.sock - CPU 1 linear CR3 0000000000005000");
  });
  Close(1400);
  EXPECT_EQ(Run(), 0);
  // The screen is told each title once, when it changes ("Quandrel", the frame's first, is
  // the host window's own from its making).
  const std::vector<std::string> titles = {
      "Quandrel - qemu:qmp.sock",
      "Quandrel - qemu:qmp.sock - frozen",
      "Quandrel - qemu:qmp.sock",
      "Quandrel - qemu:qmp.sock - QEMU gone",
      "Quandrel - qemu:qmp.sock",
      "Quandrel - qemu:qmp.sock - CPU 1",
      "Quandrel - qemu:qmp.sock - CPU 1 linear CR3 0000000000005000",
  };
  EXPECT_EQ(screen->Titles(), titles);
}

// A source without processor state (file: or devmem without --cr3): each of the three
// keys flashes its refusal, and nothing changes the space.
class NoProcessorStateTest : public WholeProgram,
                             public ::testing::WithParamInterface<char> {};

TEST_P(NoProcessorStateTest, TheKeyFlashesTheRefusal) {
  memory.source_name = "file:ram.img";
  Ctrl(100, GetParam());
  At(1500, [this] {
    EXPECT_TRUE(Showed("No processor state.", 100, 1500));
    EXPECT_FALSE(Showed("CPU number", 100, 1500));
    EXPECT_EQ(viewState.linear, 0);
    EXPECT_EQ(FrameTitle(), "Quandrel - file:ram.img");
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(memory.AddressesOf(DEVFN_SET_SPACE).empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, NoProcessorStateTest, ::testing::Values('l', 'u', 'w'));

// What is typed into the CPU dialog over a source of two CPUs, and what follows.
struct CpuEntry {
  const char* name;
  const char* typed;
  USHORT cpu;      // the chosen CPU afterwards
  bool refused;    // "CPU is out of range." flashed
  bool changed;    // the space was asked for anew
};

// Names the row in a failure message.
void PrintTo(const CpuEntry& e, std::ostream* os) { *os << e.name; }

class CpuEntryTest : public LinearViewTest, public ::testing::WithParamInterface<CpuEntry> {};

TEST_P(CpuEntryTest, TheFieldChoosesKeepsOrRefuses) {
  const CpuEntry& e = GetParam();
  Ctrl(100, 'u');
  At(110, [this] {
    EXPECT_EQ(FocusText(), "0");
    EXPECT_TRUE(Showed("CPU number (0 to 1):", 100, 110));
  });
  Replace(120, e.typed);
  Key(150, VK_NEWLINE);
  At(1500, [this, e] {
    EXPECT_EQ(viewState.cpu, e.cpu);
    EXPECT_EQ(Showed("CPU is out of range.", 150, 1500), e.refused);
    EXPECT_EQ(memory.AddressesOf(DEVFN_SET_SPACE).size(), e.changed ? 1u : 0u);
    EXPECT_EQ(viewState.linear, 0) << "the physical view stays physical";
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CpuEntryTest,
    ::testing::Values(CpuEntry{"Empty", "", 0, false, false},
                      CpuEntry{"One", "1", 1, false, true},
                      CpuEntry{"Zero", "0", 0, false, true},
                      CpuEntry{"PastTheLast", "2", 0, true, false},
                      CpuEntry{"NotDecimal", "x", 0, true, false},
                      CpuEntry{"Hex", "a", 0, true, false},
                      CpuEntry{"Negative", "-1", 0, true, false},
                      CpuEntry{"BlanksAround", " 1 ", 1, false, true},
                      CpuEntry{"Huge", "99999999", 0, true, false}),
    [](const ::testing::TestParamInfo<CpuEntry>& row) { return std::string(row.param.name); });

TEST_F(LinearViewTest, EscapeLeavesTheCpuDialogAndTheChoice) {
  Ctrl(100, 'u');
  Replace(120, "1");
  Key(150, VK_ESC);
  At(300, [this] {
    EXPECT_EQ(viewState.cpu, 0);
    EXPECT_TRUE(memory.AddressesOf(DEVFN_SET_SPACE).empty());
  });
  Close(400);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, ChoosingACpuInTheLinearViewEntersItsLinearSpace) {
  ToggleAt(100);
  GoTo(200, "FFFFFFFF81000000");
  Ctrl(400, 'u');
  Replace(420, "1");
  Key(450, VK_NEWLINE);
  At(600, [this] {
    EXPECT_EQ(viewState.cpu, 1);
    EXPECT_EQ(viewState.linear, 1);
    EXPECT_EQ(viewState.cr3, 0x5000u);
    EXPECT_EQ(viewState.viewAddress, kKernel) << "the address value stays";
    EXPECT_EQ(memory.cpu, 1);
    EXPECT_TRUE(memory.linear_shown);
    EXPECT_EQ(memory.AddressesOf(DEVFN_SET_SPACE).size(), 2u);
  });
  Close(700);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, TheChosenCpuServesTheGdtInThePhysicalView) {
  memory.cpus[1].gdt = 0x00FC0000;
  Ctrl(100, 'g');
  At(200, [] { EXPECT_EQ(viewState.viewAddress, kGdtAddress); });
  Ctrl(300, 'u');
  Replace(320, "1");
  Key(340, VK_NEWLINE);
  Ctrl(400, 'g');
  At(500, [] { EXPECT_EQ(viewState.viewAddress, 0x00FC0000u); });
  Close(600);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, CtrlWShowsTheWalkOfTheViewsFirstByteUntilOkOrEscape) {
  memory.walk = {PAGING_LONG4, 1, WALK_NOT_PRESENT, 4, kLongCr3, 0, 0, 0, {},
                 {{kLongCr3 + 0xFF8, 0, 4, {}}}};
  ToggleAt(100);
  GoTo(200, "FFFFFFFF81000000");
  Ctrl(400, 'w');
  At(500, [this] {
    EXPECT_TRUE(Showed("Linear FFFFFFFF81000000", 400, 500)) << Text();
    EXPECT_TRUE(Showed("Not present at PML4E", 400, 500)) << Text();
    EXPECT_EQ(memory.AddressesOf<uint64_t>(DEVFN_WALK), std::vector<uint64_t>{kKernel});
  });
  Key(600, VK_ESC);
  At(700, [this] { EXPECT_EQ(Text().find("Linear FFFF"), std::string::npos); });
  Ctrl(800, 'w');
  Key(900, VK_NEWLINE);
  At(1000, [this] { EXPECT_EQ(Text().find("Linear FFFF"), std::string::npos); });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, CtrlWInThePhysicalViewWalksTheLowestLinearAddressOrFlashes) {
  memory.walk = {PAGING_LONG4, 0, WALK_NON_CANONICAL, 0, kLongCr3, 0, 0, 0, {}, {}};
  GoTo(100, "100040");
  Ctrl(300, 'w');
  At(400, [this] {
    EXPECT_EQ(memory.AddressesOf<uint64_t>(DEVFN_WALK), std::vector<uint64_t>{kAlias + 0x40});
  });
  Key(500, VK_ESC);
  GoTo(600, "300000");
  Ctrl(800, 'w');
  At(2000, [this] {
    EXPECT_TRUE(Showed("Address is not mapped.", 800, 2000));
    EXPECT_EQ(memory.AddressesOf<uint64_t>(DEVFN_WALK).size(), 1u);
  });
  Close(2100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(LinearViewTest, PagingOffIsLinearEqualsPhysicalInEightDigits) {
  memory.cpus = {{PAGING_OFF, 0}};
  GoTo(100, "100000");
  ToggleAt(300);
  At(500, [this] {
    EXPECT_EQ(viewState.viewAddress, 0x100000u);
    EXPECT_EQ(viewState.lastAddress, 0xFFFFFFFFu);
    EXPECT_EQ(pageLayout.digits, 8);
    EXPECT_EQ(MemoryDeviceForm(), RequestForm::Wide) << "a linear space speaks 64 bits";
    EXPECT_EQ(FrameTitle(), "Quandrel - CPU 0 linear paging off");
    EXPECT_NE(Text().find("4B 45 52 4E 45 4C"), std::string::npos);
  });
  Close(600);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

// Ctrl+D in the whole program over the driver: the simulated PC's GDT decoded after Ctrl+G
// (its rows as the decoder makes them, the title) and back to hex; over a source of the
// test's own with one CPU, a descriptor changed in memory shows at the next tick, marked;
// steps and scans by entries and their refusals at the space's ends; the address dialog
// and the searches landing outside the table end the decoded page; elsewhere Ctrl+D
// cycles; a source without processor state reads its physical space.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/decoded_view.h"
#include "kestrin/kestrin.h"
#include "scoped_variable.h"
#include "tests/kestrin/buffer_source.h"
#include "ui/status_box.h"
#include "whole_program.h"

namespace testing_program {
namespace {

// The simulated PC's GDT: 32 descriptors at 0x110000.
constexpr ULONG kPcGdt = 0x110000;
constexpr ULONG kPcGdtLimit = 0xFF;

// The characters of row r of the page as the buffer holds them.
std::string PageRow(int r) {
  std::string row;
  for (int c = 0; c < pageLayout.cols; ++c) {
    row += static_cast<char>(textCellWindow.pageBuf[2 * (pageLayout.cols * r + c)]);
  }
  return row;
}

// The attribute of cell (r, c) of the page.
BYTE PageAttribute(int r, int c) {
  return textCellWindow.pageBuf[2 * (pageLayout.cols * r + c) + 1];
}

// A decoded row as the page shows it: 8 address digits, the bar, the text, blanks.
std::string ShownRow(ULONG address, const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string row(8, '0');
  for (int i = 7; i >= 0; --i, address >>= 4) row[i] = kDigits[address & 0xF];
  row += '\xB3';
  row += text;
  row.resize(PAGE_COLS, ' ');
  return row;
}

// The frame's title.
std::string Title() {
  CHAR text[128] = {};
  WinQueryWindowText(mainWindow.hwndFrame, sizeof text, text);
  return text;
}

// The whole program over the driver, installed by the test.
class DecodedProgram : public WholeProgram {
 protected:
  void SetUp() override { StartPlatform(640, 480, false); }
};

TEST_F(DecodedProgram, CtrlGThenCtrlDShowsTheSimulatedPcsGdtDecodedAndBack) {
  std::string why;
  ASSERT_TRUE(kestrin::Install("sim", &why)) << why;
  Ctrl(100, 'g');
  Ctrl(300, 'd');
  At(600, [&] {
    EXPECT_EQ(viewState.decoded, (DecodedView{DecodedReading::GDT, 1, kPcGdt, kPcGdtLimit, 0}));
    EXPECT_EQ(viewState.linear, 1);
    EXPECT_EQ(viewState.viewAddress, kPcGdt);
    // The bytes the view maps, as the driver reads them from the simulated PC.
    const volatile BYTE* live = ResolveFarPtr(viewState.viewPtr, 0x100);
    ASSERT_NE(live, nullptr);
    const std::vector<BYTE> gdt(live, live + 0x100);
    for (int r = 0; r < PAGE_ROWS; ++r) {
      const USHORT selector = static_cast<USHORT>(8 * r);
      const std::string text = DescriptorRowText(
          selector, DescriptorTable::SEGMENTS,
          DecodeDescriptor(gdt.data() + selector, DescriptorTable::SEGMENTS, FALSE));
      EXPECT_EQ(PageRow(r), ShownRow(kPcGdt + selector, text)) << "row " << r;
    }
    EXPECT_EQ(Title(), "Quandrel - CPU 0 linear paging off, GDT decoded");
  });
  Ctrl(700, 'd');
  At(1000, [&] {
    EXPECT_EQ(viewState.decoded, HEX_VIEW);
    EXPECT_EQ(PageAddress(1), "00110010");
    const std::string row = PageRow(0);
    EXPECT_EQ(row.substr(0, 9), "00110000\xB3");
    EXPECT_EQ(row[32], '\xFA');
    EXPECT_EQ(row[56], '\xB3');
    EXPECT_EQ(Title(), "Quandrel - CPU 0 linear paging off");
  });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

// The memory of the test's source: a GDT at 0x1008 (null, code, data, a call gate), an IDT
// at 0x2000, the rest zero; one CPU in protected mode with paging off.
constexpr ULONG kGdt = 0x1008;
constexpr ULONG kIdt = 0x2000;
constexpr ULONG kMemory = 0x100000;
// Where the source holds the text "NEEDLE".
constexpr ULONG kNeedle = 0x8000;

// The source's bytes.
std::vector<BYTE> Memory() {
  std::vector<BYTE> bytes(kMemory, 0);
  const BYTE code[8] = {0xFF, 0xFF, 0, 0, 0, 0x9B, 0xCF, 0};
  const BYTE data[8] = {0xFF, 0xFF, 0, 0, 0, 0x93, 0xCF, 0};
  const BYTE gate[8] = {0x00, 0x0A, 0x08, 0, 2, 0xEC, 0, 0};
  std::copy(code, code + 8, bytes.begin() + kGdt + 8);
  std::copy(data, data + 8, bytes.begin() + kGdt + 16);
  std::copy(gate, gate + 8, bytes.begin() + kGdt + 24);
  const std::string needle = "NEEDLE";
  std::copy(needle.begin(), needle.end(), bytes.begin() + kNeedle);
  return bytes;
}

// The program over the test's source, with marks on.
class OwnSourceProgram : public DecodedProgram {
 protected:
  void SetUp() override {
    DecodedProgram::SetUp();
    auto source = std::make_unique<kestrin::BufferSource>(Memory());
    kestrin::CpuState cpu;
    cpu.paging = {1, 0, 0, false};
    cpu.has_tables = true;
    cpu.gdt_base = kGdt;
    cpu.gdt_limit = 0x7F;
    cpu.idt_base = kIdt;
    cpu.idt_limit = 0x7FF;
    if (with_cpu_) {
      source->SetCpus({cpu});
      source->SetTable(kestrin::DescriptorTable::kGdt, kGdt);
      source->SetTable(kestrin::DescriptorTable::kIdt, kIdt);
    }
    source_ = source.get();
    kestrin::InstallSource(std::move(source));
  }
  bool with_cpu_ = true;
  kestrin::BufferSource* source_ = nullptr;
  ScopedVariable marks_{"QUANDREL_MARKS", "1"};
};

TEST_F(OwnSourceProgram, ADescriptorChangedInMemoryShowsAtTheNextTickMarked) {
  Ctrl(100, 'g');
  Ctrl(300, 'd');
  At(1000, [&] { source_->Poke(kGdt + 16 + 5, {0xF3}); });  // the data segment's DPL 3
  At(1130, [&] {
    EXPECT_EQ(PageRow(2), ShownRow(kGdt + 16, "0010 data32 r/w a  base 00000000 lim FFFFFFFF "
                                              "dpl3 p b g"));
    for (int r : {1, 2, 3}) {
      EXPECT_EQ(PageAttribute(r, 20), r == 2 ? MARK_ATTRIBUTE : PAGE_ATTRIBUTE) << "row " << r;
    }
    EXPECT_EQ(PageAttribute(2, 5), PAGE_ATTRIBUTE) << "the address column is not marked";
  });
  At(2500, [&] { EXPECT_EQ(PageAttribute(2, 20), PAGE_ATTRIBUTE) << "the mark has ended"; });
  Close(2600);
  EXPECT_EQ(Run(), 0);
}

TEST_F(OwnSourceProgram, StepsMoveByEntriesAndAreRefusedAtTheSpacesEnds) {
  std::vector<uint64_t> seen;
  auto note = [&] { seen.push_back(viewState.viewAddress); };
  Ctrl(100, 'g');
  Ctrl(200, 'd');
  Key(300, VK_DOWN);
  At(350, note);
  Key(400, VK_RIGHT);
  At(450, note);
  Key(500, VK_PAGEDOWN);
  At(550, note);
  Key(600, VK_PAGEUP);
  At(650, note);
  Key(700, VK_HOME);
  At(750, note);
  Key(800, VK_END);
  At(850, note);
  GoTo(900, "8");  // outside the GDT: the hex page, then the GDT reading from 8
  Ctrl(1000, 'd');
  Key(1100, VK_LEFT);
  At(1150, note);
  Key(1200, VK_LEFT);  // at 0: refused
  At(1250, note);
  Close(2400);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, (std::vector<uint64_t>{0x1010, 0x1018, 0x1098, 0x1018, 0x818, 0x1018, 0, 0}));
  EXPECT_FALSE(Showed(STATUS_OUT_OF_RANGE, 0, 1199));
  EXPECT_TRUE(Showed(STATUS_OUT_OF_RANGE, 1200, 2300));
}

TEST_F(OwnSourceProgram, AtTheTopOfTheSpaceAStepOfAnEntryIsRefused) {
  Ctrl(50, 'l');
  GoTo(100, "FFFFFEF8");
  Ctrl(300, 'd');  // no table there: the GDT reading
  Key(400, VK_RIGHT);
  At(450, [&] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFF00u); });
  Key(500, VK_RIGHT);
  At(550, [&] {
    EXPECT_EQ(viewState.viewAddress, 0xFFFFFF00u);
    EXPECT_EQ(viewState.decoded.reading, DecodedReading::GDT);
  });
  Close(1700);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Showed(STATUS_OUT_OF_RANGE, 500, 1600));
}

TEST_F(OwnSourceProgram, AScanStepsOneEntryPerTick) {
  Ctrl(100, 'g');
  Ctrl(200, 'd');
  Ctrl(1010, 'f');
  At(1510, [&] { EXPECT_EQ(viewState.viewAddress, kGdt + 4 * 8u); });
  Ctrl(1520, 'b');
  At(1760, [&] { EXPECT_EQ(viewState.viewAddress, kGdt + 2 * 8u); });
  Close(1800);
  EXPECT_EQ(Run(), 0);
}

TEST_F(OwnSourceProgram, TheAddressDialogLandingOutsideTheTableEndsTheDecodedPage) {
  Ctrl(100, 'g');
  Ctrl(200, 'd');
  GoTo(300, "1010");
  At(500, [&] {
    EXPECT_EQ(viewState.viewAddress, 0x1010u);
    EXPECT_EQ(viewState.decoded.reading, DecodedReading::GDT) << "still inside the GDT";
  });
  GoTo(600, "3000");
  At(800, [&] {
    EXPECT_EQ(viewState.viewAddress, 0x3000u);
    EXPECT_EQ(viewState.decoded, HEX_VIEW);
    EXPECT_EQ(PageAddress(1), "00003010");
    EXPECT_EQ(Title(), "Quandrel - CPU 0 linear paging off");
  });
  Close(900);
  EXPECT_EQ(Run(), 0);
}

TEST_F(OwnSourceProgram, ASearchLandingOutsideTheTableEndsTheDecodedPage) {
  Ctrl(100, 'g');
  Ctrl(200, 'd');
  Find(300, 't', "NEEDLE", "1000", "9000");
  At(600, [&] {
    EXPECT_EQ(viewState.viewAddress, kNeedle);
    EXPECT_EQ(viewState.decoded, HEX_VIEW);
  });
  Ctrl(700, 'g');
  Ctrl(800, 'd');
  At(900, [&] { EXPECT_EQ(viewState.decoded.reading, DecodedReading::GDT); });
  Ctrl(1000, 'n');  // the repeat search from just past the GDT's base
  At(1200, [&] {
    EXPECT_EQ(viewState.viewAddress, kNeedle);
    EXPECT_EQ(viewState.decoded, HEX_VIEW);
    EXPECT_EQ(PageAddress(1), "00008010");
  });
  Close(1300);
  EXPECT_EQ(Run(), 0);
}

TEST_F(OwnSourceProgram, ElsewhereCtrlDCyclesGdtIdtHex) {
  GoTo(100, "5000");
  std::vector<std::string> titles;
  std::vector<DecodedView> views;
  auto note = [&] {
    titles.push_back(Title());
    views.push_back(viewState.decoded);
  };
  for (uint64_t t : {300, 500, 700}) {
    Ctrl(t, 'd');
    At(t + 50, note);
  }
  Close(900);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Quandrel - CPU 0 linear paging off, GDT decoded",
                                              "Quandrel - CPU 0 linear paging off, IDT decoded",
                                              "Quandrel - CPU 0 linear paging off"}));
  EXPECT_EQ(views, (std::vector<DecodedView>{{DecodedReading::GDT, 0, 0x5000, 0, 0},
                                             {DecodedReading::IDT, 0, 0x5000, 0, 0},
                                             HEX_VIEW}));
}

// The same source without processor state.
class StatelessProgram : public OwnSourceProgram {
 protected:
  void SetUp() override {
    with_cpu_ = false;
    OwnSourceProgram::SetUp();
  }
};

TEST_F(StatelessProgram, CtrlDReadsThePhysicalSpaceInLegacyMode) {
  GoTo(100, "1008");
  Ctrl(300, 'd');
  At(400, [&] {
    EXPECT_EQ(viewState.linear, 0);
    EXPECT_EQ(viewState.decoded, (DecodedView{DecodedReading::GDT, 0, kGdt, 0, 0}));
    EXPECT_EQ(PageRow(1), ShownRow(kGdt + 8, "0008 code32 x/r a  base 00000000 lim FFFFFFFF "
                                             "dpl0 p d g"));
    EXPECT_EQ(Title(), "Quandrel - GDT decoded");
  });
  Close(500);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

// The frame's title as a table of its inputs: each source, the run state, the peer's
// loss, the CPU, the view, the reference, and a title bar too narrow for it all.
#include "core/title.h"

#include <gtest/gtest.h>

#include <string>

#include "device/memory_device.h"

namespace {

struct Row {
  const char* name;
  // Filled by position, so a moved member shifts every row: source, CPU, linear flag, paging mode,
  // CR3, decoded view, reference, frozen, peer gone, and last the width in cells. An empty source
  // is the simulated PC; an empty decoded view or reference adds nothing to the title.
  TitleInputs inputs;
  // The whole title, compared exactly: slots are joined by " - ", but a decoded view follows a
  // linear view's text after a comma.
  std::string title;
};

// Wider than the longest full title here, the 73 cells of the file against a core in the linear
// view, so rows of this width test the wording alone and drop no slot.
constexpr int kWide = 80;

// When the title is too wide, slots go in a fixed order until it fits: source, view, reference.
// The program's name and the state stay, even in 5 cells. A title exactly as wide as the bar fits:
// 8 + 3 + 12 + 3 + 5 = 31 cells keep the file's name beside CPU 2, and at 30 it goes. CPU 0 is
// named only in a linear view. For the simulated PC, a frozen plain physical view shows just the
// name, while a linear view or a reference brings the frozen state in.
const Row kRows[] = {
    {"simulated PC", {"", 0, 0, PAGING_OFF, 0, "", "", 0, 0, kWide}, "Quandrel"},
    {"simulated PC frozen", {"", 0, 0, PAGING_OFF, 0, "", "", 1, 0, kWide}, "Quandrel"},
    {"simulated PC linear",
     {"", 0, 1, PAGING_OFF, 0, "", "", 0, 0, kWide},
     "Quandrel - CPU 0 linear paging off"},
    {"simulated PC linear frozen",
     {"", 0, 1, PAGING_OFF, 0, "", "", 1, 0, kWide},
     "Quandrel - CPU 0 linear paging off - frozen"},
    {"file", {"file:ram.img", 0, 0, PAGING_OFF, 0, "", "", 0, 0, kWide}, "Quandrel - file:ram.img"},
    {"core frozen",
     {"core:guest.core", 0, 0, PAGING_OFF, 0, "", "", 1, 0, kWide},
     "Quandrel - core:guest.core - frozen"},
    {"devmem", {"devmem", 0, 0, PAGING_OFF, 0, "", "", 0, 0, kWide}, "Quandrel - devmem"},
    {"qemu CPU 1", {"qemu:qmp.sock", 1, 0, PAGING_OFF, 0, "", "", 0, 0, kWide},
     "Quandrel - qemu:qmp.sock - CPU 1"},
    {"qemu linear",
     {"qemu:qmp.sock", 0, 1, PAGING_LONG4, 0x2C0A000, "", "", 0, 0, kWide},
     "Quandrel - qemu:qmp.sock - CPU 0 linear CR3 0000000002C0A000"},
    {"qemu gone outranks frozen",
     {"qemu:qmp.sock", 3, 1, PAGING_PAE, 0xFFFFF000, "", "", 1, 1, kWide},
     "Quandrel - qemu:qmp.sock - CPU 3 linear CR3 00000000FFFFF000 - QEMU gone"},
    {"qemu gone", {"qemu:qmp.sock", 0, 0, PAGING_OFF, 0, "", "", 0, 1, kWide},
     "Quandrel - qemu:qmp.sock - QEMU gone"},
    {"the source goes first",
     {"qemu:qmp.sock", 0, 1, PAGING_LONG5, 0x1000, "", "", 1, 0, 60},
     "Quandrel - CPU 0 linear CR3 0000000000001000 - frozen"},
    {"then the view",
     {"qemu:qmp.sock", 0, 1, PAGING_LONG5, 0x1000, "", "", 1, 0, 30},
     "Quandrel - frozen"},
    {"the state is never cut",
     {"qemu:qmp.sock", 0, 1, PAGING_32, 0x1000, "", "", 0, 1, 5},
     "Quandrel - QEMU gone"},
    {"exactly as wide as the bar",
     {"file:ram.img", 2, 0, PAGING_OFF, 0, "", "", 0, 0, 31},
     "Quandrel - file:ram.img - CPU 2"},
    {"one cell short",
     {"file:ram.img", 2, 0, PAGING_OFF, 0, "", "", 0, 0, 30},
     "Quandrel - CPU 2"},
    {"simulated PC GDT decoded",
     {"", 0, 1, PAGING_OFF, 0, "GDT decoded", "", 0, 0, kWide},
     "Quandrel - CPU 0 linear paging off, GDT decoded"},
    {"a file's physical view, IDT decoded",
     {"file:ram.img", 0, 0, PAGING_OFF, 0, "IDT decoded", "", 1, 0, kWide},
     "Quandrel - file:ram.img - IDT decoded - frozen"},
    {"CPU 0's physical view, TSS decoded",
     {"", 0, 0, PAGING_OFF, 0, "TSS decoded", "", 0, 0, kWide},
     "Quandrel - TSS decoded"},
    {"the decoded view goes with its slot",
     {"qemu:qmp.sock", 1, 1, PAGING_LONG4, 0x1000, "LDT decoded", "", 0, 0, 60},
     "Quandrel - CPU 1 linear CR3 0000000000001000, LDT decoded"},
    {"simulated PC against a snapshot",
     {"", 0, 0, PAGING_OFF, 0, "", "15:42:07", 0, 0, kWide},
     "Quandrel - against 15:42:07"},
    {"simulated PC against a snapshot, frozen",
     {"", 0, 0, PAGING_OFF, 0, "", "15:42:07", 1, 0, kWide},
     "Quandrel - against 15:42:07 - frozen"},
    {"a file against a core, linear",
     {"file:ram.img", 0, 1, PAGING_OFF, 0, "", "core:old.core", 0, 0, kWide},
     "Quandrel - file:ram.img - CPU 0 linear paging off - against core:old.core"},
    {"qemu against a snapshot, gone",
     {"qemu:qmp.sock", 0, 0, PAGING_OFF, 0, "", "15:42:07", 0, 1, kWide},
     "Quandrel - qemu:qmp.sock - against 15:42:07 - QEMU gone"},
    {"the reference stays while the source goes",
     {"qemu:qmp.sock", 1, 0, PAGING_OFF, 0, "", "15:42:07", 0, 0, 36},
     "Quandrel - CPU 1 - against 15:42:07"},
    {"and after the view",
     {"qemu:qmp.sock", 1, 0, PAGING_OFF, 0, "", "15:42:07", 1, 0, 36},
     "Quandrel - against 15:42:07 - frozen"},
    {"the reference goes last",
     {"qemu:qmp.sock", 1, 0, PAGING_OFF, 0, "", "15:42:07", 1, 0, 20},
     "Quandrel - frozen"},
};

// EXPECT lets the loop go on after a mismatch, so one run reports each row that differs, by its
// name.
TEST(TitleText, EachRowOfTheTable) {
  for (const Row& row : kRows) {
    EXPECT_EQ(TitleText(row.inputs), row.title) << row.name;
  }
}

}  // namespace

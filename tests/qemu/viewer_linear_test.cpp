// The viewer itself (build/quandrel in tmux) in the linear view of the paging guests
// (paging_guest.h), in every paging mode, live through KESTRIN=qemu:SOCKET and saved
// through core: and a raw copy with --cr3/--paging: the marker at its linear address, `--`
// on the page after it, Ctrl+W's walks of both against QEMU's gva2gpa, xp and info tlb,
// the needle across the linear pair found by a text search; live, Ctrl+L twice from the
// marker's frame, the tables' linear bases, and the marker remapped, unmapped and restored
// by the guest shown at the next ticks. Then the choice of CPU on a two-CPU guest, and the
// title over a guest that is frozen, killed and started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paging_guest.h"
#include "tests/e2e/terminal_test_data.h"
#include "tests/e2e/viewer_session.h"

namespace {

using namespace qemu_test;
using e2e::PageRow;
using e2e::Viewer;

constexpr char kNotMapped[] = "Address is not mapped.";
constexpr char kCpuOutOfRange[] = "CPU is out of range.";
constexpr char kAddressPrompt[] = "Enter Starting Address in Hex:";
constexpr char kTextPrompt[] = "Enter text to search for:";
constexpr char kSocketSlot[] = "qemu:qmp.sock";  // GuestMachine::driver_socket()'s base name
// The pattern the text search looks for (up to 16 characters): the needle from its fifth
// byte, across the boundary of the linear pair.
constexpr uint64_t kPatternOffset = 4;
const std::string kPattern = std::string(qemu_test::kNeedle).substr(kPatternOffset, 16);
// A search of a guest's whole linear range reads all it maps (2 GB with 1 GB pages), and
// QEMU under TCG is slow: waits for its end are long.
constexpr int kSearchWaitMs = 120000;
// A frame of the guests' RAM that no table of the 32-bit modes maps.
constexpr uint64_t kUnusedFrame = 0x01F00000;
// No frame: a page not present.
constexpr uint64_t kNoFrame = ~0ull;

// The digits of the linear view's address column in a guest's mode.
int LinearDigits(const PagingGuest& guest) { return guest.long_mode ? 16 : 8; }

// The hex text of an address, as typed into a dialog.
std::string Hex(uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
  return text;
}

// Waits until the viewer's title reads title.
bool WaitForTitle(const Viewer& viewer, const std::string& title) {
  return viewer.tmux().WaitUntil([&] { return viewer.Title() == title; });
}

// The title of the viewer over a guest: "Quandrel - " and the slots given.
std::string GuestTitle(const std::string& source, const std::string& rest = "") {
  return "Quandrel - " + source + (rest.empty() ? "" : " - " + rest);
}

// The view slot of CPU 0's linear view of a guest.
std::string LinearSlot(const PagingGuest& guest) {
  char text[48];
  std::snprintf(text, sizeof text, "CPU 0 linear CR3 %016llX",
                static_cast<unsigned long long>(guest.root));
  return text;
}

// The rows of a linear view from address: the bytes held first, then absent ones up to 256,
// drawn as `--` and a blank glyph.
std::vector<PageRow> LinearRows(uint64_t address, const std::vector<uint8_t>& held,
                                int digits) {
  std::vector<PageRow> rows;
  for (size_t r = 0; r < 16; ++r) {
    const uint64_t row_address = address + 16 * r;
    if (16 * r + 16 <= held.size()) {
      rows.push_back(e2e::ExpectedRow(row_address, &held[16 * r], digits));
      continue;
    }
    PageRow row{e2e::AddressText(row_address, digits), "", ""};
    for (int j = 0; j < 16; ++j) {
      row.hex += "--";
      if (j < 15) row.hex += j == 7 ? "·" : " ";
      row.chars += " ";
    }
    rows.push_back(row);
  }
  return rows;
}

// True when two lists of rows are the same, row for row.
bool SameRows(const std::vector<PageRow>& shown, const std::vector<PageRow>& want) {
  if (shown.size() != want.size()) return false;
  for (size_t r = 0; r < want.size(); ++r) {
    if (shown[r].address != want[r].address || shown[r].hex != want[r].hex ||
        shown[r].chars != want[r].chars) {
      return false;
    }
  }
  return true;
}

// The lowest linear address of the guest's tables that maps physical, from QEMU's own
// look at them (info tlb for the pages that may hold it, gva2gpa to be sure); none when no
// page does.
std::optional<uint64_t> LowestLinearOf(GuestMachine& machine, uint64_t physical) {
  std::optional<uint64_t> lowest;
  for (const TlbEntry& page : machine.Tlb()) {
    const uint64_t largest = page.flags.size() == 9 && page.flags[2] == 'P' ? k1Gb : k4Kb;
    if (page.physical > physical || physical - page.physical >= largest) continue;
    const uint64_t linear = page.linear + (physical - page.physical);
    if (machine.Gva2Gpa(linear) == physical && (!lowest || linear < *lowest)) lowest = linear;
  }
  return lowest;
}

// One level of the walk box (Ctrl+W), read off the screen.
struct WalkLevel {
  std::string name;    // "PML5E" ... "PTE"
  uint64_t at = 0;     // where the entry lies
  uint64_t entry = 0;  // its value
  std::string flags;   // the names of its flags
};

// What the walk box says, read off the screen.
struct WalkBox {
  std::optional<uint64_t> linear;  // the address walked
  std::string mode;                // "4-level paging" ...
  std::optional<uint64_t> cr3;
  std::vector<WalkLevel> levels;   // in the order walked
  std::optional<uint64_t> physical;
  std::string page;                // the page's size: "4 KB" ...
  std::string stop;                // the entry whose page is not present: "PTE" ...

  // True once the box shows its last line.
  bool whole() const { return physical.has_value() || !stop.empty(); }
};

// The runs of ASCII text of a screen line, between the characters that are not (the
// borders of boxes and rows, the glyphs), each as its words.
std::vector<std::vector<std::string>> AsciiRuns(const std::string& line) {
  std::vector<std::vector<std::string>> runs(1);
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) runs.back().push_back(word);
    word.clear();
  };
  for (unsigned char c : line) {
    if (c >= 0x80 || c == ' ') end_word();
    if (c >= 0x80 && !runs.back().empty()) runs.emplace_back();
    if (c < 0x80 && c != ' ') word += static_cast<char>(c);
  }
  end_word();
  return runs;
}

// The walk box as the screen lines show it: in runs of words "Linear HEX", "MODE, CR3 HEX",
// "NAME HEX: HEX FLAGS...", "Physical HEX, N UNIT page" or "Not present at NAME".
WalkBox ReadWalkBox(const std::vector<std::string>& lines) {
  static const std::vector<std::string> kModes = {"Paging off", "32-bit paging", "PAE paging",
                                                  "4-level paging", "5-level paging"};
  static const std::vector<std::string> kEntries = {"PML5E", "PML4E", "PDPTE", "PDE", "PTE"};
  auto hex = [](const std::string& text) { return std::stoull(text, nullptr, 16); };
  auto is_entry = [](const std::string& word) {
    return std::find(kEntries.begin(), kEntries.end(), word) != kEntries.end();
  };
  WalkBox box;
  for (const std::string& line : lines) {
    for (const std::vector<std::string>& w : AsciiRuns(line)) {
      std::string text;
      for (const std::string& word : w) text += (text.empty() ? "" : " ") + word;
      if (w.size() == 2 && w[0] == "Linear") box.linear = hex(w[1]);
      for (const std::string& mode : kModes) {
        if (text.rfind(mode, 0) != 0) continue;
        box.mode = mode;
        if (w.size() == 4 && w[2] == "CR3") box.cr3 = hex(w[3]);
      }
      if (w.size() >= 4 && is_entry(w[0]) && w[1].back() == ':') {
        std::string flags;
        for (size_t i = 3; i < w.size(); ++i) flags += (flags.empty() ? "" : " ") + w[i];
        box.levels.push_back({w[0], hex(w[1]), hex(w[2]), flags});
      }
      if (w.size() == 5 && w[0] == "Physical" && w[4] == "page") {
        box.physical = hex(w[1]);
        box.page = w[2] + " " + w[3];
      }
      if (w.size() == 4 && text.rfind("Not present at ", 0) == 0 && is_entry(w[3])) {
        box.stop = w[3];
      }
    }
  }
  return box;
}

// The walk box's name of a guest's paging mode.
std::string ModeName(const PagingGuest& guest) {
  const std::string paging = guest.paging;
  if (paging == "32" || paging == "pse") return "32-bit paging";
  if (paging == "pae") return "PAE paging";
  return paging + "-level paging";
}

// The entries a walk passes in a guest's mode, from the top table down to the entry of a
// page of page_bytes.
std::vector<std::string> LevelNames(const PagingGuest& guest, uint64_t page_bytes) {
  static const char* const kNames[] = {"PML5E", "PML4E", "PDPTE", "PDE", "PTE"};
  const std::string paging = guest.paging;
  const size_t top = paging == "5" ? 0 : paging == "4" ? 1 : paging == "pae" ? 2 : 3;
  const size_t leaf = page_bytes == k1Gb ? 2 : page_bytes == k4Kb ? 4 : 3;
  return {kNames + top, kNames + leaf + 1};
}

// The size of a page, as the walk box names it.
std::string PageSizeName(uint64_t bytes) {
  return bytes >= k1Gb ? std::to_string(bytes >> 30) + " GB"
         : bytes >= k2Mb ? std::to_string(bytes >> 20) + " MB"
                         : std::to_string(bytes >> 10) + " KB";
}

// The walk box's names of the flags that QEMU's info tlb letters "XGPDACTUW" give a page,
// present, in the order of the entry's bits.
std::string TlbFlagNames(const std::string& letters) {
  static const struct {
    char letter;
    const char* name;
  } kBits[] = {{'W', "RW"}, {'U', "US"}, {'T', "PWT"}, {'C', "PCD"}, {'A', "A"},
               {'D', "D"},  {'P', "PS"}, {'G', "G"},   {'X', "NX"}};
  std::string names = "P";
  for (const auto& bit : kBits) {
    if (letters.find(bit.letter) != std::string::npos) names += std::string(" ") + bit.name;
  }
  return names;
}

class ViewerLinearTest : public ::testing::TestWithParam<PagingGuest> {
 protected:
  // Boots the test's guest with cpus processors and waits until it is ready.
  void Boot(int cpus = 1) {
    guest_ = std::make_unique<GuestMachine>(dir_.path(), PagingGuestOptions(GetParam(), cpus));
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
  }

  // Starts viewer over source (a KESTRIN value) with args.
  static void Start(Viewer& viewer, const std::string& source,
                    const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(viewer.Start({.environment = {"KESTRIN=" + source}}, args))
        << viewer.tmux().error();
  }

  // Moves the view to address through the address dialog, as a user does.
  static void GoTo(Viewer& viewer, uint64_t address) {
    viewer.tmux().SendKeys({"C-a"});
    ASSERT_TRUE(viewer.tmux().WaitForText(kAddressPrompt)) << e2e::ScreenText(viewer.tmux());
    viewer.tmux().SendText(Hex(address));
    viewer.tmux().SendKeys({"Enter"});
    ASSERT_TRUE(viewer.WaitForPageAt(address)) << Hex(address) << "\n"
                                               << e2e::ScreenText(viewer.tmux());
  }

  // Switches viewer between the physical and the linear view with Ctrl+L and waits for the
  // title that says it (source is the title's source slot); the page's rows are then read
  // with the new view's digits.
  void SwitchView(Viewer& viewer, const std::string& source, bool linear) {
    viewer.tmux().SendKeys({"C-l"});
    viewer.SetAddressDigits(linear ? LinearDigits(GetParam()) : 8);
    EXPECT_TRUE(WaitForTitle(viewer, GuestTitle(source, linear ? LinearSlot(GetParam()) : "")))
        << e2e::ScreenText(viewer.tmux());
  }

  // Waits until the page starts at address and shows the rows of bytes held, then absent.
  static bool WaitForRows(const Viewer& viewer, uint64_t address, const std::vector<uint8_t>& held,
                          int digits) {
    const std::vector<PageRow> want = LinearRows(address, held, digits);
    return viewer.tmux().WaitUntil([&] { return SameRows(viewer.Page(), want); });
  }

  // In the linear view of viewer: the marker's page at its linear address with the bytes
  // QEMU reads there and its walk, and the page after it absent and the walk that stops
  // there.
  void ExpectMarkerAndTheUnmappedPage(Viewer& viewer) {
    const PagingGuest& guest = GetParam();
    const int digits = LinearDigits(guest);
    const std::vector<uint8_t> marker = guest_->X(guest.marker_linear, 256);
    ASSERT_EQ(marker.size(), 256u);
    EXPECT_EQ(std::string(marker.begin(), marker.begin() + sizeof kMarkerText - 1), kMarkerText);
    GoTo(viewer, guest.marker_linear);
    EXPECT_TRUE(WaitForRows(viewer, guest.marker_linear, marker, digits))
        << e2e::ScreenText(viewer.tmux());
    ExpectTheWalk(viewer, guest.marker_linear, guest.page_bytes);
    // Half the page on the marker's, half on the absent page after it.
    const uint64_t edge = guest.unmapped_linear - 0x80;
    const std::vector<uint8_t> before = guest_->X(edge, 0x80);
    ASSERT_EQ(before.size(), 0x80u);
    GoTo(viewer, edge);
    EXPECT_TRUE(WaitForRows(viewer, edge, before, digits)) << e2e::ScreenText(viewer.tmux());
    GoTo(viewer, guest.unmapped_linear);
    EXPECT_TRUE(WaitForRows(viewer, guest.unmapped_linear, {}, digits))
        << e2e::ScreenText(viewer.tmux());
    ExpectTheWalkToStop(viewer);
  }

  // Opens the walk box (Ctrl+W) of viewer and reads it once it shows whole; checks what
  // every walk says against the guest: the address walked, the mode, CR3, and each entry
  // as QEMU reads it where the box says it lies, the entries named by names in turn.
  WalkBox OpenWalkBox(Viewer& viewer, uint64_t linear, const std::vector<std::string>& names) {
    const PagingGuest& guest = GetParam();
    viewer.tmux().SendKeys({"C-w"});
    WalkBox box;
    EXPECT_TRUE(viewer.tmux().WaitUntil([&] {
      box = ReadWalkBox(viewer.tmux().ScreenLines());
      return box.whole();
    })) << e2e::ScreenText(viewer.tmux());
    EXPECT_EQ(box.linear, linear) << e2e::ScreenText(viewer.tmux());
    EXPECT_EQ(box.mode, ModeName(guest));
    EXPECT_EQ(box.cr3, guest.root);
    const int entry_bytes = ModeName(guest) == "32-bit paging" ? 4 : 8;
    std::vector<std::string> walked;
    for (const WalkLevel& level : box.levels) {
      walked.push_back(level.name);
      const std::vector<uint8_t> bytes = guest_->Xp(level.at, entry_bytes);
      uint64_t entry = 0;
      for (size_t i = bytes.size(); i-- > 0;) entry = entry << 8 | bytes[i];
      EXPECT_EQ(level.entry, entry) << level.name << " at " << Hex(level.at);
    }
    EXPECT_EQ(walked, names) << e2e::ScreenText(viewer.tmux());
    return box;
  }

  // Closes the walk box with its OK.
  static void CloseWalkBox(Viewer& viewer) {
    viewer.tmux().SendKeys({"Enter"});
    EXPECT_TRUE(viewer.tmux().WaitUntil([&] {
      return !ReadWalkBox(viewer.tmux().ScreenLines()).whole();
    })) << e2e::ScreenText(viewer.tmux());
  }

  // The walk box of viewer, whose view's first byte is linear or maps to it in a page of
  // page_bytes, against QEMU: gva2gpa's physical address, and the page's own entry against
  // info tlb.
  void ExpectTheWalk(Viewer& viewer, uint64_t linear, uint64_t page_bytes) {
    const WalkBox box = OpenWalkBox(viewer, linear, LevelNames(GetParam(), page_bytes));
    EXPECT_EQ(box.physical, guest_->Gva2Gpa(linear));
    EXPECT_EQ(box.page, PageSizeName(page_bytes));
    std::optional<TlbEntry> page;
    for (const TlbEntry& entry : guest_->Tlb()) {
      if (entry.linear == linear - linear % page_bytes) page = entry;
    }
    EXPECT_TRUE(page.has_value()) << Hex(linear);
    if (page && !box.levels.empty()) {
      const WalkLevel& leaf = box.levels.back();
      EXPECT_EQ(leaf.flags, TlbFlagNames(page->flags)) << page->flags;
      EXPECT_EQ(leaf.entry & 0x000FFFFFFFFFF000 & ~(page_bytes - 1), page->physical);
    }
    CloseWalkBox(viewer);
  }

  // The walk box of the viewer at the guest's unmapped page: it stops at the entry that
  // would map a page of the marker's size, whose present bit is clear.
  void ExpectTheWalkToStop(Viewer& viewer) {
    const PagingGuest& guest = GetParam();
    const std::vector<std::string> names = LevelNames(guest, guest.page_bytes);
    const WalkBox box = OpenWalkBox(viewer, guest.unmapped_linear, names);
    EXPECT_EQ(box.stop, names.back()) << e2e::ScreenText(viewer.tmux());
    EXPECT_FALSE(box.physical.has_value());
    if (!box.levels.empty()) {
      EXPECT_EQ(box.levels.back().entry & 1, 0u);
    }
    CloseWalkBox(viewer);
  }

  // In the linear view of viewer: a text search over the default range lands on the
  // pattern across the linear pair.
  void ExpectTheSearchFindsTheNeedle(Viewer& viewer) {
    const PagingGuest& guest = GetParam();
    viewer.tmux().SendKeys({"C-t"});
    ASSERT_TRUE(viewer.tmux().WaitForText(kTextPrompt)) << e2e::ScreenText(viewer.tmux());
    EXPECT_TRUE(viewer.tmux().WaitForText(guest.long_mode ? "FFFFFFFFFFFFFFFF" : "FFFFFFFF"))
        << "the end the dialog offers\n" << e2e::ScreenText(viewer.tmux());
    viewer.tmux().SendText(kPattern);
    viewer.tmux().SendKeys({"Enter"});
    const uint64_t found = guest.needle_linear() + kPatternOffset;
    const std::vector<uint8_t> bytes = guest_->X(found, 256);
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_TRUE(viewer.tmux().WaitUntil(
        [&] { return SameRows(viewer.Page(), LinearRows(found, bytes, LinearDigits(guest))); },
        kSearchWaitMs))
        << e2e::ScreenText(viewer.tmux());
  }

  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  Viewer viewer_;
};

TEST_P(ViewerLinearTest, LiveTheMarkerTheAbsentPageTheWalksTheNeedleTheTablesAndTheRemaps) {
  Boot();
  const PagingGuest& guest = GetParam();
  Start(viewer_, "qemu:" + guest_->driver_socket(), {"--address=" + Hex(kMarkerPhysical)});
  const std::vector<uint8_t> marker = guest_->Xp(kMarkerPhysical, 256);
  ASSERT_TRUE(viewer_.WaitForPage(kMarkerPhysical, marker)) << e2e::ScreenText(viewer_.tmux());
  EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot))) << e2e::ScreenText(viewer_.tmux());

  // In the physical view the walk is that of the lowest linear address that maps the view,
  // if one does: the long modes map all RAM in their direct map, of 2 MB pages (or 1 GB);
  // the 32-bit modes only the first 4 MB and the frames they use.
  const uint64_t direct_page = std::max(guest.page_bytes, k2Mb);
  const std::optional<uint64_t> unused = LowestLinearOf(*guest_, kUnusedFrame);
  EXPECT_EQ(unused.has_value(), guest.long_mode);
  GoTo(viewer_, kUnusedFrame);
  if (unused) {
    ExpectTheWalk(viewer_, *unused, direct_page);
  } else {
    viewer_.tmux().SendKeys({"C-w"});
    EXPECT_TRUE(viewer_.WaitForFlash(kNotMapped)) << e2e::ScreenText(viewer_.tmux());
  }
  GoTo(viewer_, kMarkerPhysical);
  const std::optional<uint64_t> lowest = LowestLinearOf(*guest_, kMarkerPhysical);
  ASSERT_TRUE(lowest.has_value());
  EXPECT_LE(*lowest, guest.marker_linear);
  ExpectTheWalk(viewer_, *lowest, guest.long_mode ? direct_page : guest.page_bytes);

  // Ctrl+L twice from the marker's physical page: the lowest linear address that maps it,
  // then the same physical page again.
  SwitchView(viewer_, kSocketSlot, true);
  EXPECT_TRUE(WaitForRows(viewer_, *lowest, marker, LinearDigits(guest)))
      << Hex(*lowest) << "\n" << e2e::ScreenText(viewer_.tmux());
  SwitchView(viewer_, kSocketSlot, false);
  EXPECT_TRUE(viewer_.WaitForPage(kMarkerPhysical, marker)) << e2e::ScreenText(viewer_.tmux());

  SwitchView(viewer_, kSocketSlot, true);
  ExpectMarkerAndTheUnmappedPage(viewer_);
  if (HasFatalFailure()) return;
  ExpectTheSearchFindsTheNeedle(viewer_);
  if (HasFatalFailure()) return;

  // Ctrl+G and Ctrl+I go to the tables' linear bases.
  for (const auto& [key, table] : {std::pair{"C-g", guest.gdt_linear}, {"C-i", guest.idt_linear}}) {
    viewer_.tmux().SendKeys({key});
    EXPECT_TRUE(WaitForRows(viewer_, table, guest_->X(table, 256), LinearDigits(guest)))
        << key << "\n" << e2e::ScreenText(viewer_.tmux());
  }

  // The guest remaps, unmaps and restores the marker's page: the view follows without a key.
  GoTo(viewer_, guest.marker_linear);
  const struct {
    GuestCommand command;
    uint64_t frame;  // where the marker's page leads then, kNoFrame for nowhere
  } steps[] = {{kRemapMarker, guest.remapped_physical}, {kUnmapMarker, kNoFrame},
               {kRestoreMarker, kMarkerPhysical}};
  for (const auto& step : steps) {
    std::string why;
    ASSERT_TRUE(SendGuestCommand(*guest_, step.command, &why)) << step.command << ": " << why;
    const std::vector<uint8_t> held =
        step.frame == kNoFrame ? std::vector<uint8_t>{} : guest_->Xp(step.frame, 256);
    EXPECT_TRUE(WaitForRows(viewer_, guest.marker_linear, held, LinearDigits(guest)))
        << step.command << "\n" << e2e::ScreenText(viewer_.tmux());
  }
}

TEST_P(ViewerLinearTest, SavedAsACoreAndAsARawCopyWithItsCr3AndMode) {
  Boot();
  const PagingGuest& guest = GetParam();
  const std::string core = dir_.path() + "/guest.core", raw = dir_.path() + "/ram.img";
  std::string why;
  ASSERT_TRUE(StopAndSave(*guest_, core, raw, &why)) << why;

  Start(viewer_, "core:" + core);
  ASSERT_TRUE(viewer_.WaitForPageAt(0)) << e2e::ScreenText(viewer_.tmux());
  EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle("core:guest.core")))
      << e2e::ScreenText(viewer_.tmux());
  SwitchView(viewer_, "core:guest.core", true);
  ExpectMarkerAndTheUnmappedPage(viewer_);
  if (HasFatalFailure()) return;
  ExpectTheSearchFindsTheNeedle(viewer_);
  if (HasFatalFailure()) return;

  Viewer copy;
  Start(copy, "file:" + raw, {"--cr3=" + Hex(guest.root), std::string("--paging=") + guest.paging});
  ASSERT_TRUE(copy.WaitForPageAt(0)) << e2e::ScreenText(copy.tmux());
  SwitchView(copy, "file:ram.img", true);
  ExpectMarkerAndTheUnmappedPage(copy);
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerLinearTest, ::testing::ValuesIn(kPagingGuests), GuestName);

// The cases that one guest serves: long mode with 4 KB pages.
class ViewerOneGuestTest : public ViewerLinearTest {
 protected:
  // The first word after text on the line that shows it, or "" when none does.
  std::string WordAfter(const std::string& text) {
    for (const std::string& line : viewer_.tmux().ScreenLines()) {
      const size_t at = line.find(text);
      if (at == std::string::npos) continue;
      const std::string after = line.substr(at + text.size());
      const size_t first = after.find_first_not_of(' ');
      return first == std::string::npos ? "" : after.substr(first, after.find(' ', first) - first);
    }
    return "";
  }
};

TEST_P(ViewerOneGuestTest, CtrlUChoosesTheCpuWhoseGdtCtrlGShows) {
  Boot(2);
  std::string why;
  ASSERT_TRUE(guest_->WaitWord(kSecondCpuReadyAt, kSecondCpuReadyValue, &why)) << why;
  Start(viewer_, "qemu:" + guest_->driver_socket());
  ASSERT_TRUE(viewer_.WaitForPageAt(0)) << e2e::ScreenText(viewer_.tmux());
  const std::string prompt = "CPU number (0 to 1):";
  const struct Step {
    const char* typed;  // into the dialog's field; "" empties it
    bool refused;       // flashes kCpuOutOfRange
    int cpu;            // the CPU chosen after it
  } steps[] = {
      {"1", false, 1}, {"2", true, 1}, {"x", true, 1}, {"", false, 1}, {"0", false, 0},
  };
  int shown = 0;  // the CPU the field holds when the dialog opens
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("typed \"") + step.typed + "\"");
    viewer_.tmux().SendKeys({"C-u"});
    ASSERT_TRUE(viewer_.tmux().WaitForText(prompt)) << e2e::ScreenText(viewer_.tmux());
    EXPECT_EQ(WordAfter(prompt), std::to_string(shown)) << e2e::ScreenText(viewer_.tmux());
    if (*step.typed) {
      viewer_.tmux().SendText(step.typed);
    } else {
      viewer_.tmux().SendKeys({"BSpace"});
    }
    viewer_.tmux().SendKeys({"Enter"});
    if (step.refused) {
      EXPECT_TRUE(viewer_.WaitForFlash(kCpuOutOfRange)) << e2e::ScreenText(viewer_.tmux());
    }
    EXPECT_TRUE(viewer_.WaitForTextGone(prompt)) << e2e::ScreenText(viewer_.tmux());
    EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot, step.cpu ? "CPU 1" : "")))
        << e2e::ScreenText(viewer_.tmux());
    GoTo(viewer_, 0);
    viewer_.tmux().SendKeys({"C-g"});
    const uint64_t gdt = step.cpu ? kSecondCpuGdtPhysical : kGdtPhysical;
    EXPECT_TRUE(viewer_.WaitForPage(gdt, guest_->Xp(gdt, 256))) << e2e::ScreenText(viewer_.tmux());
    shown = step.cpu;
  }

  // The second CPU runs without paging: its linear view is the physical space, and its
  // GDT's linear base is the table's physical address.
  viewer_.tmux().SendKeys({"C-u"});
  ASSERT_TRUE(viewer_.tmux().WaitForText(prompt)) << e2e::ScreenText(viewer_.tmux());
  viewer_.tmux().SendText("1");
  viewer_.tmux().SendKeys({"Enter"});
  ASSERT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot, "CPU 1")));
  viewer_.tmux().SendKeys({"C-l"});
  EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot, "CPU 1 linear paging off")))
      << e2e::ScreenText(viewer_.tmux());
  GoTo(viewer_, 0);
  viewer_.tmux().SendKeys({"C-g"});
  EXPECT_TRUE(viewer_.WaitForPage(kSecondCpuGdtPhysical, guest_->Xp(kSecondCpuGdtPhysical, 256)))
      << e2e::ScreenText(viewer_.tmux());
}

TEST_P(ViewerOneGuestTest, TheTitleSaysTheSourceTheViewFrozenAndQemuGone) {
  Boot();
  Start(viewer_, "qemu:" + guest_->driver_socket());
  ASSERT_TRUE(viewer_.WaitForPageAt(0)) << e2e::ScreenText(viewer_.tmux());
  const std::string linear = LinearSlot(GetParam());
  const struct Step {
    const char* key;
    std::string title;
  } steps[] = {
      {"", GuestTitle(kSocketSlot)},
      {"F9", GuestTitle(kSocketSlot, "frozen")},
      {"F10", GuestTitle(kSocketSlot)},
      {"C-l", GuestTitle(kSocketSlot, linear)},
      {"F9", GuestTitle(kSocketSlot, linear + " - frozen")},
      {"F10", GuestTitle(kSocketSlot, linear)},
      {"C-l", GuestTitle(kSocketSlot)},
  };
  for (const Step& step : steps) {
    if (*step.key) viewer_.tmux().SendKeys({step.key});
    EXPECT_TRUE(WaitForTitle(viewer_, step.title))
        << step.key << ": " << step.title << "\n" << e2e::ScreenText(viewer_.tmux());
  }

  // QEMU killed: the state slot says so, frozen or not.
  guest_.reset();
  EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot, "QEMU gone")))
      << e2e::ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"F9"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, false, true)) << e2e::ScreenText(viewer_.tmux());
  EXPECT_EQ(viewer_.Title(), GuestTitle(kSocketSlot, "QEMU gone"));
  viewer_.tmux().SendKeys({"F10"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, true, false)) << e2e::ScreenText(viewer_.tmux());

  // A new QEMU on the same socket, with a new RAM file at the same path: no state slot.
  std::filesystem::remove(dir_.path() + "/ram");
  Boot();
  EXPECT_TRUE(WaitForTitle(viewer_, GuestTitle(kSocketSlot))) << e2e::ScreenText(viewer_.tmux());
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerOneGuestTest, ::testing::Values(kPagingGuests[4]),
                         GuestName);

}  // namespace

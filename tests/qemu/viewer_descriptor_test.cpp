// The viewer itself (build/quandrel in tmux) over the descriptor guests (descriptor_guest.h),
// in protected mode and in long mode, live through KESTRIN=qemu:SOCKET and saved through
// KESTRIN=core:FILE. Ctrl+G, Ctrl+I, Ctrl+E and Ctrl+K then Ctrl+D, from the physical view
// and from the linear one, show the first CPU's GDT, IDT, LDT and TSS decoded at their
// linear bases, each row as the guest built its entry (DescriptorRowText of the header's
// fields, not of the bytes read), with the title's slot saying which; live, a DPL the
// guest changes shows at the next tick, marked; Ctrl+K and Ctrl+E land on the first CPU's
// TSS and LDT, and on the second CPU (Ctrl+U 1) Ctrl+G and Ctrl+D show its own GDT while
// Ctrl+E and Ctrl+K are refused. Each mode's guest boots once, with two CPUs, for the
// whole suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "descriptor_guest.h"
#include "tests/e2e/terminal_test_data.h"
#include "tests/e2e/viewer_session.h"

namespace {

using namespace qemu_test;
using e2e::Viewer;

constexpr char kSocketSlot[] = "qemu:qmp.sock";  // GuestMachine::driver_socket()'s base name
constexpr char kCoreSlot[] = "core:guest.core";
constexpr char kNoSuchTable[] = "No such table.";
constexpr char kCpuPrompt[] = "CPU number (0 to 1):";
// The cells of a decoded row after the address column and its bar, as of a hex row.
constexpr size_t kRowCells = 64;
// How a mark is drawn on tmux-256color: black on bright yellow.
constexpr int kMarkForeground = 0, kMarkBackground = 11;

// One row of a decoded page: its address column and its text after the bar, without the
// blanks after it.
struct ShownRow {
  std::string address;
  std::string text;
  bool operator==(const ShownRow&) const = default;
};

// The row a decoded page shows for an entry at address: its text cut to the page's width.
ShownRow RowOf(uint64_t address, int digits, const std::string& text) {
  std::string shown = text.substr(0, kRowCells);
  shown.erase(shown.find_last_not_of(' ') + 1);
  return {e2e::AddressText(address, digits), shown};
}

// The decoded row of one screen line's characters: the first run of digits hex digits
// followed by the bar, and the kRowCells characters after it; false when the line has none.
bool ParseDecodedRow(const std::vector<std::string>& c, int digits, ShownRow* row) {
  const size_t width = static_cast<size_t>(digits);
  for (size_t i = 0; i + width + 1 + kRowCells <= c.size(); ++i) {
    bool hex = true;
    for (size_t k = i; k < i + width && hex; ++k) {
      hex = c[k].size() == 1 && std::isxdigit(static_cast<unsigned char>(c[k][0]));
    }
    if (!hex || c[i + width] != "│" || (i > 0 && c[i - 1].size() == 1 &&
                                         std::isxdigit(static_cast<unsigned char>(c[i - 1][0])))) {
      continue;
    }
    row->address.clear();
    row->text.clear();
    for (size_t k = i; k < i + width; ++k) row->address += c[k];
    for (size_t k = i + width + 1; k < i + width + 1 + kRowCells; ++k) row->text += c[k];
    row->text.erase(row->text.find_last_not_of(' ') + 1);
    return true;
  }
  return false;
}

// The rows of a decoded page that the screen lines show, top to bottom.
std::vector<ShownRow> DecodedPage(const std::vector<std::string>& lines, int digits) {
  std::vector<ShownRow> rows;
  for (const std::string& line : lines) {
    ShownRow row;
    if (ParseDecodedRow(e2e::Utf8Chars(line), digits, &row)) rows.push_back(row);
  }
  return rows;
}

// The rows that a table's entries make from base on, limit + 1 bytes of them, each as the
// header says the guest built it: a GDT's or LDT's entries numbered by their offsets, each
// as long as it is; an IDT's gates of gate_bytes numbered by their vectors.
std::vector<ShownRow> TableRows(std::span<const TableEntry> table, DescriptorTable kind,
                                uint64_t base, uint32_t limit, int gate_bytes, int digits) {
  std::vector<ShownRow> rows;
  const bool vectors = kind == DescriptorTable::INTERRUPTS;
  for (uint32_t at = 0; at <= limit;) {
    const USHORT number = static_cast<USHORT>(vectors ? at / gate_bytes : at);
    const DescriptorFields fields = ExpectedEntry(table, number, vectors ? gate_bytes : 8);
    rows.push_back(RowOf(base + at, digits, DescriptorRowText(number, kind, fields)));
    at += static_cast<uint32_t>(fields.sizeBytes);
  }
  return rows;
}

// True when the page's rows begin with want, row for row.
bool BeginsWith(const std::vector<ShownRow>& page, const std::vector<ShownRow>& want) {
  if (page.size() < want.size()) return false;
  for (size_t r = 0; r < want.size(); ++r) {
    if (!(page[r] == want[r])) return false;
  }
  return true;
}

// What the page shows against what it should, for a failure's message.
std::string RowsText(const std::vector<ShownRow>& rows) {
  std::string text;
  for (const ShownRow& row : rows) text += "  " + row.address + "|" + row.text + "\n";
  return text;
}

// The cells of the title bar between the system menu's "≡" and the ▼ button, on the
// topmost line that holds both; -1 when none does.
int TitleBarCells(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::vector<std::string> c = e2e::Utf8Chars(line);
    const auto menu = std::find(c.begin(), c.end(), "≡");
    const auto button = std::find(c.rbegin(), c.rend(), "▼");
    if (menu == c.end() || button == c.rend()) continue;
    return static_cast<int>(std::distance(menu, button.base() - 1)) - 1;
  }
  return -1;
}

class ViewerDescriptorTest : public ::testing::TestWithParam<DescriptorGuest> {
 protected:
  // Boots the guest of the test's mode with two CPUs unless an earlier test of the suite
  // has.
  void SetUp() override {
    std::string why;
    guest_ = guests_.Get(GetParam(), &why);
    ASSERT_NE(guest_, nullptr) << why;
    dir_ = guests_.Dir(GetParam());
  }
  // Stops the guests.
  static void TearDownTestSuite() { guests_.Clear(); }

  // Starts the viewer over source (a KESTRIN value) with args and waits for its first page.
  void Start(const std::string& source, const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(viewer_.Start({.environment = {"KESTRIN=" + source}}, args))
        << viewer_.tmux().error();
    ASSERT_TRUE(viewer_.WaitForPageAt(0)) << e2e::ScreenText(viewer_.tmux());
  }

  // The first CPU's view slot in its linear view.
  static std::string LinearSlot() { return "CPU 0 linear CR3 " + HexDigits(kTablesAt, 16); }

  // Waits until the title reads the source's slot and then view, if any; without the
  // source's slot when that title is too long for the title bar, as the viewer drops it.
  bool WaitForTitle(const std::string& source, const std::string& view) {
    const std::string whole = "Quandrel - " + source + (view.empty() ? "" : " - " + view);
    return viewer_.tmux().WaitUntil([&] {
      const int bar = TitleBarCells(viewer_.tmux().ScreenLines());
      const bool fits = bar < 0 || static_cast<int>(whole.size()) <= bar;
      return viewer_.Title() == (fits ? whole : "Quandrel - " + view);
    });
  }

  // Switches the first CPU's physical view to its linear one (Ctrl+L).
  void ShowLinear(const std::string& source) {
    viewer_.tmux().SendKeys({"C-l"});
    viewer_.SetAddressDigits(digits());
    ASSERT_TRUE(WaitForTitle(source, LinearSlot())) << e2e::ScreenText(viewer_.tmux());
  }

  // The digits of the first CPU's linear view.
  int digits() const { return GetParam().long_mode ? 16 : 8; }

  // Goes to a table with key, waits for its hex page at address, then decodes it (Ctrl+D)
  // and waits for the title's view slot to read space and then what; the page's address
  // column is then that of the linear view, space's.
  void DecodeTable(const char* key, uint64_t address, const std::string& source,
                   const std::string& space, const char* what, int linear_digits) {
    viewer_.tmux().SendKeys({key});
    ASSERT_TRUE(viewer_.WaitForPageAt(address)) << key << "\n" << e2e::ScreenText(viewer_.tmux());
    viewer_.tmux().SendKeys({"C-d"});
    viewer_.SetAddressDigits(linear_digits);
    ASSERT_TRUE(WaitForTitle(source, space + ", " + what))
        << key << "\n" << e2e::ScreenText(viewer_.tmux());
  }

  // Waits until the decoded page's rows begin with want.
  void ExpectRows(const std::vector<ShownRow>& want, int digits, const std::string& what) {
    std::vector<ShownRow> shown;
    EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
      shown = DecodedPage(viewer_.tmux().ScreenLines(), digits);
      return BeginsWith(shown, want);
    })) << what << "\nwant\n" << RowsText(want) << "shown\n" << RowsText(shown);
  }

  // Leaves the decoded page for the hex page (Ctrl+D) and waits for the hex page at address.
  void BackToHex(uint64_t address) {
    viewer_.tmux().SendKeys({"C-d"});
    EXPECT_TRUE(viewer_.WaitForPageAt(address)) << e2e::ScreenText(viewer_.tmux());
  }

  // Waits until the decoded TSS shows each field the guest set, by its name.
  void ExpectTssFields() {
    for (const TssValue& field : GetParam().tss) {
      const std::string named =
          std::string(field.name) + " " + HexDigits(field.value, 2 * field.bytes);
      std::vector<ShownRow> shown;
      EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
        shown = DecodedPage(viewer_.tmux().ScreenLines(), digits());
        for (const ShownRow& row : shown) {
          if (row.text.find(named) != std::string::npos) return true;
        }
        return false;
      })) << "no row shows " << named << "\n" << RowsText(shown);
    }
  }

  // Over source, from the first CPU's linear view or from its physical one: each of its
  // tables reached by its key and decoded at its linear base, every entry's row (the
  // TSS's named fields) as the guest built it, then back to hex in the linear view, and
  // from there to the physical view again where the test started there.
  void ExpectFirstCpuTablesDecoded(const std::string& source, bool from_physical) {
    const DescriptorGuest& guest = GetParam();
    auto linear = [&](uint64_t physical) { return guest.Linear(physical); };
    const struct {
      const char* key;
      uint64_t physical;
      const char* what;
      std::vector<ShownRow> rows;  // none for the TSS, whose named fields are looked for
    } tables[] = {
        {"C-g", kGdtPhysical, "GDT decoded",
         TableRows(guest.gdt, DescriptorTable::SEGMENTS, linear(kGdtPhysical), guest.GdtLimit(),
                   8, digits())},
        {"C-i", kIdtPhysical, "IDT decoded",
         TableRows(guest.idt, DescriptorTable::INTERRUPTS, linear(kIdtPhysical),
                   guest.IdtLimit(), guest.gate_bytes, digits())},
        {"C-e", kLdtPhysical, "LDT decoded",
         TableRows(kLdt, DescriptorTable::SEGMENTS, linear(kLdtPhysical), guest.LdtLimit(), 8,
                   digits())},
        {"C-k", kTssPhysical, "TSS decoded", {}},
    };
    for (const auto& table : tables) {
      SCOPED_TRACE(table.what);
      const uint64_t base = linear(table.physical);
      ASSERT_NO_FATAL_FAILURE(DecodeTable(table.key, from_physical ? table.physical : base,
                                          source, LinearSlot(), table.what, digits()));
      if (table.rows.empty()) {
        ExpectTssFields();
      } else {
        ExpectRows(table.rows, digits(), table.what);
      }
      BackToHex(base);
      if (!from_physical) continue;
      viewer_.tmux().SendKeys({"C-l"});
      viewer_.SetAddressDigits(8);
      ASSERT_TRUE(WaitForTitle(source, "")) << e2e::ScreenText(viewer_.tmux());
    }
  }

  // The text of a screen row whose address column reads address, and whether its first
  // cell after the bar is drawn as a mark; "" when no row reads address.
  struct StyledRow {
    std::string text;
    bool marked = false;
  };
  StyledRow RowAt(uint64_t address) const {
    const std::string column = e2e::AddressText(address, digits()) + "│";
    for (const std::vector<e2e::StyledCell>& cells : viewer_.tmux().StyledScreen()) {
      std::string line;
      std::vector<size_t> starts;
      for (const e2e::StyledCell& cell : cells) {
        starts.push_back(line.size());
        line += cell.text;
      }
      const size_t at = line.find(column);
      if (at == std::string::npos) continue;
      size_t first = 0;
      while (first < starts.size() && starts[first] < at + column.size()) ++first;
      if (first + kRowCells > cells.size()) continue;
      StyledRow row;
      for (size_t c = first; c < first + kRowCells; ++c) row.text += cells[c].text;
      row.text.erase(row.text.find_last_not_of(' ') + 1);
      row.marked = cells[first].fg == kMarkForeground && cells[first].bg == kMarkBackground;
      return row;
    }
    return {};
  }

  static SharedDescriptorGuests guests_;
  GuestMachine* guest_ = nullptr;
  std::string dir_;
  Viewer viewer_;
};

SharedDescriptorGuests ViewerDescriptorTest::guests_;

TEST_P(ViewerDescriptorTest, LiveTablesDecodeAsTheGuestBuiltThem) {
  ASSERT_NO_FATAL_FAILURE(Start("qemu:" + guest_->driver_socket()));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTablesDecoded(kSocketSlot, true));
  ASSERT_NO_FATAL_FAILURE(ShowLinear(kSocketSlot));
  ExpectFirstCpuTablesDecoded(kSocketSlot, false);
}

TEST_P(ViewerDescriptorTest, TablesInACoreDecodeAsTheGuestBuiltThem) {
  const std::string core = dir_ + "/guest.core";
  std::string why;
  ASSERT_TRUE(SaveCore(*guest_, core, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(Start("core:" + core));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTablesDecoded(kCoreSlot, true));
  ASSERT_NO_FATAL_FAILURE(ShowLinear(kCoreSlot));
  ExpectFirstCpuTablesDecoded(kCoreSlot, false);
}

TEST_P(ViewerDescriptorTest, ADplTheGuestChangesShowsAtTheNextTickMarked) {
  const DescriptorGuest& guest = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start("qemu:" + guest_->driver_socket(), {"--marks"}));
  ASSERT_NO_FATAL_FAILURE(ShowLinear(kSocketSlot));
  const uint64_t gdt = guest.Linear(kGdtPhysical);
  ASSERT_NO_FATAL_FAILURE(DecodeTable("C-g", gdt, kSocketSlot, LinearSlot(), "GDT decoded", digits()));
  ExpectRows(TableRows(guest.gdt, DescriptorTable::SEGMENTS, gdt, guest.GdtLimit(), 8, digits()),
             digits(), "GDT");
  const uint64_t changed = gdt + guest.dpl_selector;
  // The row before the changed one keeps its bytes: never marked.
  const uint64_t steady = changed - 8;
  for (BYTE dpl : {BYTE{0}, BYTE{2}, kBootDpl}) {
    SCOPED_TRACE("DPL " + std::to_string(dpl));
    DescriptorFields fields = kData16;
    fields.dpl = dpl;
    const ShownRow want = RowOf(
        changed, digits(),
        DescriptorRowText(guest.dpl_selector, DescriptorTable::SEGMENTS, fields));
    std::string why;
    ASSERT_TRUE(SendSetDpl(*guest_, dpl, &why)) << why;
    StyledRow shown;
    EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
      shown = RowAt(changed);
      return shown.text == want.text && shown.marked;
    })) << "want " << want.text << " marked\nshown " << shown.text << (shown.marked ? " marked" : "")
        << "\n" << e2e::ScreenText(viewer_.tmux());
    EXPECT_FALSE(RowAt(steady).marked) << RowAt(steady).text;
    // The mark ends while the bytes stay: the row is plain again.
    EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
      shown = RowAt(changed);
      return shown.text == want.text && !shown.marked;
    })) << shown.text;
  }
}

TEST_P(ViewerDescriptorTest, EachCpuShowsItsOwnTables) {
  const DescriptorGuest& guest = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start("qemu:" + guest_->driver_socket()));
  // CPU 0, in its physical view: Ctrl+K and Ctrl+E land on its TSS and its LDT where they
  // lie; in its linear view at their linear bases.
  const struct {
    const char* key;
    uint64_t physical;
  } tables[] = {{"C-k", kTssPhysical}, {"C-e", kLdtPhysical}};
  for (const auto& table : tables) {
    viewer_.tmux().SendKeys({table.key});
    EXPECT_TRUE(viewer_.WaitForPage(table.physical, guest_->Xp(table.physical, 256)))
        << table.key << "\n" << e2e::ScreenText(viewer_.tmux());
  }
  ASSERT_NO_FATAL_FAILURE(ShowLinear(kSocketSlot));
  for (const auto& table : tables) {
    const uint64_t linear = guest.Linear(table.physical);
    viewer_.tmux().SendKeys({table.key});
    EXPECT_TRUE(viewer_.WaitForPage(linear, guest_->X(linear, 256)))
        << table.key << "\n" << e2e::ScreenText(viewer_.tmux());
  }
  viewer_.tmux().SendKeys({"C-l"});
  viewer_.SetAddressDigits(8);
  ASSERT_TRUE(WaitForTitle(kSocketSlot, "")) << e2e::ScreenText(viewer_.tmux());

  // CPU 1: its own GDT decoded; it has no LDT and no TSS.
  viewer_.tmux().SendKeys({"C-u"});
  ASSERT_TRUE(viewer_.tmux().WaitForText(kCpuPrompt)) << e2e::ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"BSpace"});
  viewer_.tmux().SendText("1");
  viewer_.tmux().SendKeys({"Enter"});
  ASSERT_TRUE(WaitForTitle(kSocketSlot, "CPU 1")) << e2e::ScreenText(viewer_.tmux());
  // The second CPU runs without paging: its GDT's linear base is its physical address.
  ASSERT_NO_FATAL_FAILURE(DecodeTable("C-g", kSecondCpuGdtPhysical, kSocketSlot,
                                      "CPU 1 linear paging off", "GDT decoded", 8));
  ExpectRows(TableRows(kSecondCpuDescriptors, DescriptorTable::SEGMENTS, kSecondCpuGdtPhysical,
                       LimitOf(kSecondCpuDescriptors), 8, 8),
             8, "CPU 1's GDT");
  for (const char* key : {"C-e", "C-k"}) {
    viewer_.tmux().SendKeys({key});
    EXPECT_TRUE(viewer_.WaitForFlash(kNoSuchTable)) << key << "\n"
                                                    << e2e::ScreenText(viewer_.tmux());
  }
  EXPECT_TRUE(WaitForTitle(kSocketSlot, "CPU 1 linear paging off, GDT decoded"))
      << e2e::ScreenText(viewer_.tmux());
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerDescriptorTest, ::testing::ValuesIn(kDescriptorGuests),
                         DescriptorGuestName);

}  // namespace

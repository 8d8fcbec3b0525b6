// The viewer itself (build/quandrel in tmux, 100 columns) over real guests of 5 GB on pc
// and q35 through KESTRIN=qemu:SOCKET: the address column of nine digits, and the markers
// the test wrote into the RAM file above 4 GB where QEMU's own "xp" shows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "guest_machine.h"
#include "tests/e2e/terminal_test_data.h"
#include "tests/e2e/viewer_session.h"

namespace {

using namespace qemu_test;
using e2e::Viewer;

constexpr uint64_t kGuestBytes = uint64_t{5} << 30;

// The hex column of the page's row whose address column reads address: the digits between
// two bars, the hex column between the second and a third; "" when the screen shows none.
std::string RowHex(const std::vector<std::string>& lines, const std::string& address) {
  const size_t digits = address.size();
  for (const std::string& line : lines) {
    const std::vector<std::string> cells = e2e::Utf8Chars(line);
    for (size_t bar = digits + 1; bar + 48 < cells.size(); ++bar) {
      if (cells[bar - digits - 1] != "│" || cells[bar] != "│" || cells[bar + 48] != "│") continue;
      std::string column, hex;
      for (size_t i = bar - digits; i < bar; ++i) column += cells[i];
      for (size_t i = bar + 1; i < bar + 48; ++i) hex += cells[i];
      if (column == address) return hex;
    }
  }
  return "";
}

// A machine and the offsets in the RAM file of 0x100000000 and of the RAM's last page.
struct Machine {
  const char* name;
  uint64_t high_offset;
  uint64_t last_page;  // at offset 5 GB - 4 KB
};

// A machine as the test's name shows it.
void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

class ViewerPast4GbTest : public ::testing::TestWithParam<Machine> {
 protected:
  // Moves the view to address through the address dialog, as a user does.
  void GoTo(const std::string& address) {
    viewer_.tmux().SendKeys({"C-a"});
    ASSERT_TRUE(viewer_.tmux().WaitForText("Enter Starting Address in Hex:"));
    viewer_.tmux().SendText(address);
    viewer_.tmux().SendKeys({"Enter"});
  }

  // Waits until the page shows the row at address with the bytes QEMU reads there.
  bool WaitForQemusRow(uint64_t address, const std::string& text) {
    const std::string want = e2e::ExpectedRow(0, guest_->Xp(address, 16).data()).hex;
    return viewer_.tmux().WaitUntil(
        [&] { return RowHex(viewer_.tmux().ScreenLines(), text) == want; });
  }

  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  Viewer viewer_;
};

TEST_P(ViewerPast4GbTest, TheColumnHasNineDigitsAndTheMarkersAreWhereXpShowsThem) {
  const Machine& machine = GetParam();
  guest_ = std::make_unique<GuestMachine>(
      dir_.path(), GuestOptions{.machine = machine.name, .ram = "5G", .stopped = true});
  std::string why;
  ASSERT_TRUE(guest_->WaitMonitor(&why)) << why;
  const int fd = open(guest_->ram_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (uint64_t offset : {machine.high_offset, kGuestBytes - 0x1000}) {
    const std::vector<uint8_t> marker = RamMarker(offset);
    ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(marker.size()));
  }
  close(fd);
  ASSERT_TRUE(viewer_.Start({.environment = {"KESTRIN=qemu:" + guest_->driver_socket()}}))
      << viewer_.tmux().error();
  EXPECT_TRUE(WaitForQemusRow(0, "000000000")) << e2e::ScreenText(viewer_.tmux());

  GoTo("100000000");
  EXPECT_TRUE(WaitForQemusRow(0x100000000, "100000000")) << e2e::ScreenText(viewer_.tmux());
  char last_page[24];
  std::snprintf(last_page, sizeof last_page, "%llX",
                static_cast<unsigned long long>(machine.last_page));
  GoTo(last_page);
  EXPECT_TRUE(WaitForQemusRow(machine.last_page, last_page)) << e2e::ScreenText(viewer_.tmux());
}

const Machine kMachines[] = {
    {"pc", 0xC0000000, 0x17FFFF000},
    {"q35", 0x80000000, 0x1BFFFF000},
};

INSTANTIATE_TEST_SUITE_P(Machines, ViewerPast4GbTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace

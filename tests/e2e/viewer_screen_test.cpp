// The viewer's screen in a real terminal: the first screen, the glyph of every byte,
// memory full of escape sequences, a resize, and the terminal given back on SIGTERM and
// after a storm of suspend signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/golden.h"
#include "terminal_test_data.h"
#include "viewer_session.h"

namespace {

using e2e::PageRow;
using e2e::ScreenText;
using e2e::TmuxSession;
using e2e::Viewer;

// Expects the page to show the test image's 256 bytes from address on, row by row.
void ExpectPageOfImage(const Viewer& viewer, uint32_t address) {
  std::vector<uint8_t> image = e2e::ImageBytes(address, 256);
  EXPECT_TRUE(viewer.WaitForPage(address, image));
  std::vector<PageRow> page = viewer.Page();
  ASSERT_EQ(page.size(), 16u);
  for (uint32_t r = 0; r < 16; ++r) {
    PageRow want = e2e::ExpectedRow(address + 16 * r, &image[16 * r]);
    EXPECT_EQ(page[r].address, want.address) << "row " << r;
    EXPECT_EQ(page[r].hex, want.hex) << "row " << r;
    EXPECT_EQ(page[r].chars, want.chars) << "row " << r;
  }
}

struct SizeRow {
  int cols, rows;
  const char* golden;
};

class FirstScreen : public ::testing::TestWithParam<SizeRow> {};

TEST_P(FirstScreen, MatchesItsGolden) {
  const SizeRow& size = GetParam();
  Viewer viewer;
  ASSERT_TRUE(viewer.Start({.cols = size.cols, .rows = size.rows})) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  std::string path = std::string("tests/e2e/golden/") + size.golden;
  std::string want = golden::ReadFile(std::string(QUANDREL_SOURCE_DIR) + "/" + path);
  if (!want.empty()) viewer.tmux().WaitUntil([&] { return ScreenText(viewer.tmux()) == want; });
  EXPECT_TRUE(golden::Matches(ScreenText(viewer.tmux()), path));
}

INSTANTIATE_TEST_SUITE_P(ViewerInTmux, FirstScreen,
                         ::testing::Values(SizeRow{100, 32, "viewer_first_screen_100x32.txt"},
                                           SizeRow{80, 24, "viewer_first_screen_80x24.txt"}),
                         [](const auto& row) {
                           return std::to_string(row.param.cols) + "x" +
                                  std::to_string(row.param.rows);
                         });

TEST(ViewerInTmux, ShowsEveryByteValueAsItsGlyphInBlackOnBrightWhite) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  ExpectPageOfImage(viewer, 0);
  // The character column of the row of 0x00-0x0F, cell by cell.
  auto screen = viewer.tmux().StyledScreen();
  e2e::CellPos at = e2e::Find(viewer.tmux().ScreenLines(), "00000000│");
  ASSERT_TRUE(at.found());
  for (int j = 0; j < 16; ++j) {
    const e2e::StyledCell& cell = screen.at(at.row).at(at.col + 57 + j);
    EXPECT_EQ(cell.text, e2e::Glyph(static_cast<uint8_t>(j))) << "byte " << j;
    EXPECT_EQ(cell.fg, 0) << "byte " << j;
    EXPECT_EQ(cell.bg, 15) << "byte " << j;
  }
}

TEST(ViewerInTmux, MemoryFullOfEscapeSequencesLeavesTheTerminalAlone) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start()) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  std::string title = tmux.Query("#{pane_title}");
  std::string modes = tmux.Modes();
  std::vector<std::string> before = tmux.ScreenLines();
  std::string recording = tmux.dir() + "/output";
  tmux.RecordOutput(recording);
  tmux.SendKeys({"NPage"});
  ExpectPageOfImage(viewer, e2e::kEscapesAt);
  EXPECT_EQ(tmux.Query("#{pane_title}"), title);
  EXPECT_EQ(tmux.Modes(), modes);
  // Nothing moved: the lines above the page (title bar, menu bar) are as they were.
  std::vector<std::string> after = tmux.ScreenLines();
  e2e::CellPos page = e2e::Find(after, e2e::AddressText(e2e::kEscapesAt) + "│");
  ASSERT_TRUE(page.found());
  for (int r = 0; r < page.row; ++r) EXPECT_EQ(after[r], before[r]) << "row " << r;
  tmux.RecordOutput("");
  std::ifstream in(recording, std::ios::binary);
  std::string written(std::istreambuf_iterator<char>(in), {});
  for (const char* raw : {"\x1b]", "\x1b[2J", "\x1b[?1049l", "\x1b" "c", "\x1b[6n", "\x1bP"}) {
    EXPECT_EQ(written.find(raw), std::string::npos) << "the terminal got " << raw + 1;
  }
  // The program still takes keys as keys.
  tmux.SendKeys({"PPage"});
  EXPECT_TRUE(viewer.WaitForPageAt(0));
}

TEST(ViewerInTmux, AResizeKeepsTheFrameReachable) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start()) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  // At 80 x 24 the whole frame fits: title bar, menu bar, page and bottom border.
  tmux.Resize(80, 24);
  ASSERT_TRUE(tmux.WaitUntil([&] {
    std::vector<std::string> lines = tmux.ScreenLines();
    return lines.size() == 24 && e2e::Find(lines, "Quandrel").found() &&
           e2e::Find(lines, "F1=About...").found() && viewer.Page().size() == 16 &&
           e2e::Find(lines, "└").found();
  })) << ScreenText(tmux);
  // Smaller than the frame: its top-left corner with the system menu stays on the screen.
  tmux.Resize(50, 12);
  ASSERT_TRUE(tmux.WaitUntil([&] {
    std::vector<std::string> lines = tmux.ScreenLines();
    return lines.size() == 12 && lines[0].rfind("┌───", 0) == 0 &&
           lines[1].rfind("│≡", 0) == 0;
  })) << ScreenText(tmux);
  // The keyboard still drives it, and back at 100 x 32 the whole frame shows again.
  tmux.SendKeys({"Down"});
  tmux.Resize(100, 32);
  EXPECT_TRUE(viewer.WaitForPageAt(0x10)) << ScreenText(tmux);
  EXPECT_TRUE(e2e::Find(tmux.ScreenLines(), "Quandrel").found());
}

// Started in a terminal smaller than the frame, the frame is placed on the screen: its
// system menu, title bar and menu bar in view.
TEST(ViewerInTmux, StartedInASmallTerminalTheFramesTopLeftIsInView) {
  const struct {
    int cols, rows;
  } kSizes[] = {{100, 15}, {60, 20}, {60, 12}};
  for (const auto& size : kSizes) {
    std::string name = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    Viewer viewer;
    TmuxSession& tmux = viewer.tmux();
    ASSERT_TRUE(viewer.Start({.cols = size.cols, .rows = size.rows})) << tmux.error();
    EXPECT_TRUE(tmux.WaitForText("F9=Freeze!")) << name;
    std::vector<std::string> lines = tmux.ScreenLines();
    e2e::CellPos corner = e2e::Find(lines, "┌───");
    EXPECT_EQ(corner.row, 0) << name << "\n" << ScreenText(tmux);
    e2e::CellPos system_menu = e2e::Find(lines, "│≡");
    EXPECT_EQ(system_menu.row, 1) << name << "\n" << ScreenText(tmux);
    EXPECT_EQ(system_menu.col, corner.col) << name;
    EXPECT_EQ(e2e::Find(lines, "Quandrel").row, 1) << name;
    EXPECT_EQ(e2e::Find(lines, "│ Address  Find").row, 2) << name;
  }
}

TEST(ViewerInTmux, SigtermClosesTheViewerAndGivesTheTerminalBack) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start()) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  EXPECT_NE(tmux.Modes(), e2e::kRestoredModes);
  ASSERT_EQ(kill(tmux.Pid(), SIGTERM), 0);
  EXPECT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Modes() == e2e::kRestoredModes; }))
      << tmux.Modes();
  EXPECT_FALSE(e2e::Find(tmux.ScreenLines(), "Quandrel").found());
}

// True when the pane's terminal is in the modes a shell uses: lines edited by the terminal,
// echoed, signals from keys, output processed.
bool PaneInShellModes(const TmuxSession& tmux) {
  int fd = open(tmux.Query("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY);
  struct termios t;
  bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
  if (fd >= 0) close(fd);
  return got && (t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) &&
         (t.c_iflag & ICRNL) && (t.c_oflag & OPOST);
}

TEST(ViewerInTmux, AStormOfSuspendSignalsStillLeavesTheTerminalAsItWas) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start()) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  ASSERT_FALSE(PaneInShellModes(tmux)) << "the viewer has the terminal raw";
  // Each storm stops and continues the viewer many times over; after each, it runs on.
  for (uint32_t storm = 1; storm <= 5; ++storm) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(kill(tmux.Pid(), SIGTSTP), 0);
    ASSERT_EQ(kill(tmux.Pid(), SIGCONT), 0);
    tmux.SendKeys({"Down"});
    ASSERT_TRUE(viewer.WaitForPageAt(storm * 0x10)) << ScreenText(tmux);
  }
  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(PaneInShellModes(tmux));
  EXPECT_EQ(tmux.Modes(), e2e::kRestoredModes);
}

}  // namespace

// Change marks in a real terminal: the viewer with --marks over an image that the test
// changes under it. The marked cells are read with their colours as tmux keeps them, in
// 256 and in 8 colours, and the terminal's output is recorded while a mark counts down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cell_look.h"
#include "viewer_session.h"

namespace {

using e2e::DrawnAs;
using e2e::Look;
using e2e::StyledCell;
using e2e::TmuxSession;
using e2e::Viewer;

struct MarkRow {
  const char* name;
  const char* term;
  Look page;
  Look mark;
};

class MarksInTmux : public ::testing::TestWithParam<MarkRow> {};

TEST_P(MarksInTmux, AChangedByteIsMarkedThenPlainAndTheCountWritesNothing) {
  const MarkRow& row = GetParam();
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start({.term = row.term}, {"--marks"})) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  e2e::CellPos at = e2e::Find(tmux.ScreenLines(), "00000000│");
  ASSERT_TRUE(at.found());
  // Byte 0x21 ('!') of the first page: row 2, column 1.
  const int r = at.row + 2;
  const size_t high = static_cast<size_t>(at.col + 9 + 3), low = high + 1, glyph = at.col + 57 + 1;
  auto cells = [&] { return tmux.StyledScreen().at(static_cast<size_t>(r)); };

  e2e::PatchFile(viewer.image(), 0x21, "X");
  std::vector<StyledCell> marked;
  ASSERT_TRUE(tmux.WaitUntil([&] {
    marked = cells();
    return marked.size() > glyph && marked[glyph].text == "X" && DrawnAs(marked[glyph], row.mark);
  })) << e2e::ScreenText(tmux);
  // The record starts while the mark is shown: the ticks that count it down change nothing,
  // so what arrives is the one update that ends it.
  const std::string recording = tmux.dir() + "/output";
  tmux.RecordOutput(recording);
  EXPECT_EQ(marked[high].text + marked[low].text, "58");
  EXPECT_TRUE(DrawnAs(marked[high], row.mark) && DrawnAs(marked[low], row.mark));
  for (size_t plain : {high - 1, low + 1, high - 3, glyph - 1, glyph + 1}) {
    EXPECT_TRUE(DrawnAs(marked[plain], row.page)) << "column " << plain;
  }

  std::vector<StyledCell> plain;
  ASSERT_TRUE(tmux.WaitUntil([&] {
    plain = cells();
    return plain.size() > glyph && DrawnAs(plain[glyph], row.page);
  })) << e2e::ScreenText(tmux);
  EXPECT_EQ(plain[glyph].text, "X");
  EXPECT_TRUE(DrawnAs(plain[high], row.page) && DrawnAs(plain[low], row.page));
  // The end of the mark reaches the recording as the two digits and the glyph once more.
  std::string written;
  EXPECT_TRUE(tmux.WaitUntil([&] {
    std::ifstream in(recording, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), {});
    return written.find('X') != std::string::npos;
  }));
  tmux.RecordOutput("");
  EXPECT_LT(written.size(), 100u) << "more than the update that ends the mark";
}

INSTANTIATE_TEST_SUITE_P(
    ViewerMarks, MarksInTmux,
    ::testing::Values(
        // Black on bright white and black on bright yellow, exactly.
        MarkRow{"Colours256", "tmux-256color", {0, 15, false, false}, {0, 11, false, false}},
        // Reversed and bold: light grey and brown backgrounds, bright where bold brightens.
        MarkRow{"Colours8", "screen", {7, 0, true, true}, {3, 0, true, true}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

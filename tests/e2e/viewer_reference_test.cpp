// Differences from a reference in a real terminal: the viewer over the test image with
// --against a copy of it that differs in one byte, that byte read with its colours as tmux
// keeps them (in 256 and in 8 colours), the reference named in the title, and F5, after
// which the image equals the reference until the test changes a byte of it.
#include <gtest/gtest.h>

#include <fstream>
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

struct ReferenceRow {
  const char* name;
  const char* term;
  Look page;
  Look differs;
};

class ReferenceInTmux : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(ReferenceInTmux, TheDifferingByteIsDrawnApartAndF5MakesTheImageTheReference) {
  const ReferenceRow& row = GetParam();
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  std::vector<uint8_t> reference = e2e::TestImage();
  reference[0x21] = 'X';
  const std::string reference_path = tmux.dir() + "/then.img";
  std::ofstream(reference_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(reference.data()),
             static_cast<std::streamsize>(reference.size()));
  ASSERT_TRUE(viewer.Start({.term = row.term}, {"--against=file:" + reference_path,
                                                "--snapshots=" + tmux.dir() + "/snapshots"}))
      << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  e2e::CellPos at = e2e::Find(tmux.ScreenLines(), "00000000│");
  ASSERT_TRUE(at.found());
  // The cells of page position p: its hex pair and its glyph.
  auto cells_of = [&](int p) {
    const std::vector<StyledCell> line = tmux.StyledScreen().at(static_cast<size_t>(at.row + p / 16));
    const size_t high = static_cast<size_t>(at.col + 9 + 3 * (p % 16));
    const size_t glyph = static_cast<size_t>(at.col + 57 + p % 16);
    return std::vector<StyledCell>{line.at(high), line.at(high + 1), line.at(glyph)};
  };
  auto drawn = [&](int p, const Look& look) {
    for (const StyledCell& cell : cells_of(p)) {
      if (!DrawnAs(cell, look)) return false;
    }
    return true;
  };

  ASSERT_TRUE(tmux.WaitUntil([&] { return drawn(0x21, row.differs); })) << e2e::ScreenText(tmux);
  EXPECT_EQ(cells_of(0x21)[2].text, "!");
  for (int plain : {0x20, 0x22, 0x11, 0x31}) EXPECT_TRUE(drawn(plain, row.page)) << plain;
  EXPECT_TRUE(tmux.WaitForText("against file:then.img")) << e2e::ScreenText(tmux);

  tmux.SendKeys({"F5"});
  ASSERT_TRUE(tmux.WaitUntil([&] {
    const std::string text = e2e::ScreenText(tmux);
    return text.find("against file:") == std::string::npos && text.find("against ") != std::string::npos;
  })) << e2e::ScreenText(tmux);
  EXPECT_TRUE(tmux.WaitUntil([&] { return drawn(0x21, row.page); })) << "the image is the reference";

  e2e::PatchFile(viewer.image(), 0x30, "Y");
  EXPECT_TRUE(tmux.WaitUntil([&] { return drawn(0x30, row.differs); })) << e2e::ScreenText(tmux);
  EXPECT_EQ(cells_of(0x30)[2].text, "Y");
}

INSTANTIATE_TEST_SUITE_P(
    ViewerReference, ReferenceInTmux,
    ::testing::Values(
        // Black on bright white; light grey on red, exactly.
        ReferenceRow{"Colours256", "tmux-256color", {0, 15, false, false}, {7, 1, false, false}},
        // The page reversed and bold; a difference light grey on red, neither.
        ReferenceRow{"Colours8", "screen", {7, 0, true, true}, {7, 1, false, false}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

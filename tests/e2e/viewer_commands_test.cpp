// The viewer's commands in a real terminal, typed as a user types them: the live page
// (also over a file that shrinks under it), freezing, the address dialog (and strings sent
// to the terminal while it is open), an address pasted with its prefix, the searches and
// their repeats, refused steps, the
// About box, accelerators that terminals send as other keys, the arrows and paging keys
// with modifiers, Home, End and Alt+F4 under several terminal types, the menus by keyboard and
// mouse, and the scroll bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal_test_data.h"
#include "viewer_session.h"

namespace {

using e2e::CellPos;
using e2e::Find;
using e2e::ImageBytes;
using e2e::TmuxSession;
using e2e::Viewer;

constexpr char kOutOfRange[] = "Address is out of range.";

// The viewer over the test image, its first page shown.
class ViewerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer_.Start()) << tmux().error();
    ASSERT_TRUE(viewer_.WaitForPage(0, ImageBytes(0, 256)));
  }

  TmuxSession& tmux() { return viewer_.tmux(); }

  // The address the page starts at, as its first row shows it ("" when not whole).
  std::string PageAddress() {
    std::vector<e2e::PageRow> page = viewer_.Page();
    return page.size() == 16 ? page[0].address : "";
  }

  // The count characters on the screen from a cell on.
  std::string TextAt(CellPos at, size_t count) {
    std::vector<std::string> lines = tmux().ScreenLines();
    if (!at.found() || at.row >= static_cast<int>(lines.size())) return "";
    std::vector<std::string> chars = e2e::Utf8Chars(lines[at.row]);
    std::string text;
    for (size_t i = at.col; i < at.col + count; ++i) text += i < chars.size() ? chars[i] : " ";
    return text;
  }

  // Waits until the count characters from a cell on read text.
  bool WaitForTextAt(CellPos at, const std::string& text) {
    return tmux().WaitUntil([&] { return TextAt(at, e2e::Utf8Chars(text).size()) == text; });
  }

  // Where text shows after label on label's line (a field after its label).
  CellPos FindAfter(const std::string& label, const std::string& text) {
    std::vector<std::string> lines = tmux().ScreenLines();
    CellPos at = Find(lines, label);
    if (!at.found()) return {};
    std::string after = lines[at.row].substr(lines[at.row].find(label) + label.size());
    CellPos in = Find({after}, text);
    if (!in.found()) return {};
    return {at.col + static_cast<int>(e2e::Utf8Chars(label).size()) + in.col, at.row};
  }

  // True when the count cells from a cell on have background colour bg (a selection).
  bool HasBackground(CellPos at, size_t count, int bg) {
    if (!at.found()) return false;
    auto cells = tmux().StyledScreen();
    for (size_t i = 0; i < count; ++i) {
      if (cells.at(at.row).at(at.col + i).bg != bg) return false;
    }
    return true;
  }

  // The test image's 16 bytes at address with text written over their start.
  static std::vector<uint8_t> RowWith(uint32_t address, const std::string& text) {
    std::vector<uint8_t> row = ImageBytes(address, 16);
    std::copy(text.begin(), text.end(), row.begin());
    return row;
  }

  Viewer viewer_;
};

TEST_F(ViewerCommands, AChangeOfTheFileShowsAtTheNextTicks) {
  e2e::PatchFile(viewer_.image(), 0x40, "LIVE");
  EXPECT_TRUE(viewer_.WaitForRow(0x40, RowWith(0x40, "LIVE")));
}

// The page is read just after each look at the file's size; a shrink in between makes the
// read fault, which the driver answers with 0xFF. Many quick shrinks and regrowths make that
// happen while the terminal screen is up.
TEST_F(ViewerCommands, AFileThatShrinksUnderThePageReadsFFAndTheViewerRunsOn) {
  tmux().SendKeys({"C-a"});
  ASSERT_TRUE(tmux().WaitForText("Enter Starting Address in Hex:"));
  tmux().SendText("3000");
  tmux().SendKeys({"Enter"});
  ASSERT_TRUE(viewer_.WaitForPage(0x3000, ImageBytes(0x3000, 256)));
  const char* image = viewer_.image().c_str();
  for (int i = 0; i < 100000 && (i % 1000 != 0 || tmux().WaitForExit(0) < 0); ++i) {
    ASSERT_EQ(truncate(image, 0x1000), 0);
    ASSERT_EQ(truncate(image, e2e::kImageSize), 0);
  }
  ASSERT_EQ(truncate(image, 0x1000), 0);
  ASSERT_EQ(tmux().WaitForExit(0), -1) << "the viewer ended";
  EXPECT_TRUE(viewer_.WaitForPage(0x3000, std::vector<uint8_t>(256, 0xFF)));
  tmux().SendKeys({"Down"});  // still taking keys
  EXPECT_TRUE(viewer_.WaitForPage(0x3010, std::vector<uint8_t>(256, 0xFF)));
  tmux().SendKeys({"C-c"});
  EXPECT_EQ(tmux().WaitForExit(), 0);
}

TEST_F(ViewerCommands, F9FreezesThePageAndF10UnfreezesIt) {
  ASSERT_TRUE(viewer_.WaitForRunItems(false, true, false));
  tmux().SendKeys({"F9"});
  ASSERT_TRUE(viewer_.WaitForRunItems(false, false, true));
  e2e::PatchFile(viewer_.image(), 0x50, "COLD");
  // A refused step holds the viewer for its one-second flash and leaves it frozen; live,
  // the change would have shown by then.
  tmux().SendKeys({"Up"});
  ASSERT_TRUE(viewer_.WaitForFlash(kOutOfRange));
  EXPECT_TRUE(viewer_.WaitForRow(0x50, ImageBytes(0x50, 16)));
  EXPECT_TRUE(viewer_.WaitForRunItems(false, false, true));
  tmux().SendKeys({"F10"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, true, false));
  EXPECT_TRUE(viewer_.WaitForRow(0x50, RowWith(0x50, "COLD")));
}

TEST_F(ViewerCommands, CtrlAOpensTheAddressFieldFullAndTypedTextReplacesIt) {
  tmux().SendKeys({"C-a"});
  ASSERT_TRUE(tmux().WaitForText("Enter Starting Address in Hex:"));
  CellPos field = FindAfter("Enter Starting Address in Hex:", "00000000");
  ASSERT_TRUE(field.found());
  EXPECT_TRUE(tmux().WaitUntil([&] { return HasBackground(field, 8, 4); }))
      << "the whole address is selected";
  tmux().SendText("b8000");
  EXPECT_TRUE(WaitForTextAt(field, "b8000   "));
  tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForPage(e2e::kTextScreenAt, ImageBytes(e2e::kTextScreenAt, 256)));
  EXPECT_TRUE(viewer_.WaitForTextGone("Enter Starting Address in Hex:"));
  // Opened again, it shows where the view is.
  tmux().SendKeys({"C-a"});
  EXPECT_TRUE(tmux().WaitForText("000B8000  "));
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Enter Starting Address in Hex:"));
  EXPECT_EQ(PageAddress(), "000B8000");
}

TEST(ViewerAddresses, AnAddressPastedWithItsPrefixGoesThereInA100MbFile) {
  Viewer viewer;
  ASSERT_EQ(truncate(viewer.image().c_str(), 100 * 0x100000), 0) << viewer.image();
  ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  viewer.tmux().SendKeys({"C-a"});
  ASSERT_TRUE(viewer.tmux().WaitForText("Enter Starting Address in Hex:"));
  viewer.tmux().SendText("0x1000123");
  EXPECT_TRUE(viewer.tmux().WaitForText("0x1000123"));
  viewer.tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer.WaitForPageAt(0x1000123)) << e2e::ScreenText(viewer.tmux());
}

TEST_F(ViewerCommands, StringsSentToTheTerminalAreNotTypedIntoTheAddressField) {
  tmux().SendKeys({"C-a"});
  ASSERT_TRUE(tmux().WaitForText("Enter Starting Address in Hex:"));
  CellPos field = FindAfter("Enter Starting Address in Hex:", "00000000");
  ASSERT_TRUE(field.found());
  tmux().SendText("\033]0;1234\007");        // a title, ended by BEL
  tmux().SendText("\033]52;c;ABCD\033\\");  // a clipboard string, ended by ST
  tmux().SendText("\033P+q6b64\033\\");     // a device control string
  tmux().SendText("b8");  // replaces the address, still selected whole
  EXPECT_TRUE(WaitForTextAt(field, "b8      ")) << e2e::ScreenText(tmux());
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Enter Starting Address in Hex:"));
}

// The arrows step the same with Shift, Ctrl or both; the paging keys with them match no
// accelerator and do nothing.
TEST_F(ViewerCommands, ModifiedArrowsStepLikeTheArrowsAndModifiedPagingKeysDoNothing) {
  const struct {
    const char* key;
    uint32_t address;
  } kSteps[] = {{"S-Right", 0x01}, {"C-Down", 0x11}, {"C-Left", 0x10}, {"C-S-Up", 0x00},
                {"S-Down", 0x10},  {"S-Up", 0x00}};
  for (const auto& step : kSteps) {
    tmux().SendKeys({step.key});
    EXPECT_TRUE(viewer_.WaitForPageAt(step.address)) << step.key;
  }
  tmux().SendKeys({"S-End", "C-NPage", "C-Home", "S-PPage", "End"});
  EXPECT_TRUE(viewer_.WaitForPageAt(0x1000)) << e2e::ScreenText(tmux());
}

// Runs check on a viewer started under each of several terminal types, its first page
// shown: with and without the names of modified keys in their descriptions.
void UnderEachTerminalType(const std::function<void(Viewer& viewer, const char* term)>& check) {
  for (const char* term : {"xterm-256color", "screen", "tmux-256color"}) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Start({.environment = {std::string("TERM=") + term}}))
        << viewer.tmux().error();
    ASSERT_TRUE(viewer.WaitForPageAt(0)) << term;
    check(viewer, term);
  }
}

TEST(ViewerKeys, HomeAndEndWorkWhateverTheTerminalTypeSays) {
  UnderEachTerminalType([](Viewer& viewer, const char* term) {
    viewer.tmux().SendKeys({"End"});
    EXPECT_TRUE(viewer.WaitForPageAt(0x1000)) << term;
    viewer.tmux().SendKeys({"End"});
    EXPECT_TRUE(viewer.WaitForPageAt(0x2000)) << term;
    viewer.tmux().SendKeys({"Home"});
    EXPECT_TRUE(viewer.WaitForPageAt(0x1000)) << term;
  });
}

// Alt+F4, the system menu's Close, ends the viewer as tmux sends it (ESC [ 1 ; 3 S), which
// curses reports as F52 where the terminal description names it.
TEST(ViewerKeys, AltF4ClosesTheViewerWhateverTheTerminalTypeSays) {
  UnderEachTerminalType([](Viewer& viewer, const char* term) {
    viewer.tmux().SendKeys({"M-F4"});
    EXPECT_EQ(viewer.tmux().WaitForExit(), 0) << term << "\n" << e2e::ScreenText(viewer.tmux());
  });
}

TEST_F(ViewerCommands, ATextSearchOverATypedRangeAndItsRepeatWithCtrlN) {
  tmux().SendKeys({"C-t"});
  ASSERT_TRUE(tmux().WaitForText("Enter text to search for:"));
  tmux().SendText(e2e::kNeedle);
  tmux().SendKeys({"Tab"});
  tmux().SendText("1000");
  tmux().SendKeys({"Tab"});
  tmux().SendText("80000");
  tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForPage(e2e::kNeedleAt[0], ImageBytes(e2e::kNeedleAt[0], 256)));
  tmux().SendKeys({"C-n"});
  EXPECT_TRUE(viewer_.WaitForPage(e2e::kNeedleAt[1], ImageBytes(e2e::kNeedleAt[1], 256)));
  tmux().SendKeys({"C-n"});
  EXPECT_TRUE(viewer_.WaitForFlash("Text not found."));
  EXPECT_EQ(PageAddress(), e2e::AddressText(e2e::kNeedleAt[1]));
  // The dialog keeps what was typed.
  tmux().SendKeys({"C-t"});
  EXPECT_TRUE(tmux().WaitForText("00001000"));
  EXPECT_TRUE(tmux().WaitForText("00080000"));
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Enter text to search for:"));
}

TEST_F(ViewerCommands, AHexSearchAndItsRepeatWithCtrlX) {
  tmux().SendKeys({"C-h"});
  ASSERT_TRUE(tmux().WaitForText("Enter up to 8 groups of"));
  tmux().SendText("de c0 ad 0b");
  tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForPage(e2e::kHexPatternAt[0], ImageBytes(e2e::kHexPatternAt[0], 256)));
  tmux().SendKeys({"C-x"});
  EXPECT_TRUE(viewer_.WaitForPage(e2e::kHexPatternAt[1], ImageBytes(e2e::kHexPatternAt[1], 256)));
  tmux().SendKeys({"C-x"});
  EXPECT_TRUE(viewer_.WaitForFlash("Data not found."));
}

TEST_F(ViewerCommands, ARefusedStepFlashesForAboutASecondAndTheViewStays) {
  tmux().SendKeys({"Up"});
  EXPECT_TRUE(tmux().WaitForText(kOutOfRange));
  EXPECT_TRUE(viewer_.WaitForTextGone(kOutOfRange));
  EXPECT_EQ(PageAddress(), "00000000");
  tmux().SendKeys({"Down"});  // an accepted step, for contrast
  EXPECT_TRUE(viewer_.WaitForPageAt(0x10));
}

TEST_F(ViewerCommands, TheAboutBoxClosesWithEnterAndWithEscape) {
  for (const char* close : {"Enter", "Escape"}) {
    tmux().SendKeys({"F1"});
    ASSERT_TRUE(tmux().WaitForText(">>>>  Q U A N D R E L  <<<<")) << close;
    EXPECT_TRUE(tmux().WaitForText("Absolute Physical Memory Viewer")) << close;
    EXPECT_TRUE(tmux().WaitForText("Quandrel is a unique debugging tool")) << close;
    tmux().SendKeys({close});
    EXPECT_TRUE(viewer_.WaitForTextGone("Q U A N D R E L")) << close;
  }
  EXPECT_EQ(PageAddress(), "00000000");
}

TEST_F(ViewerCommands, CtrlIAndCtrlHReachTheirCommandsAndTabAndBackspaceWorkInADialog) {
  // Ctrl+I jumps to the IDT: the file source has none, so the view stays, but the jump
  // returns a frozen view to Live, which a Tab would not.
  tmux().SendKeys({"F9"});
  ASSERT_TRUE(viewer_.WaitForRunItems(false, false, true));
  tmux().SendKeys({"C-i"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, true, false));
  EXPECT_EQ(PageAddress(), "00000000");
  // Ctrl+H opens the hex dialog; there Backspace (and Ctrl+H) edit, Tab (and Ctrl+I)
  // move on to the next field, whose text is selected and replaced by what is typed.
  tmux().SendKeys({"C-h"});
  ASSERT_TRUE(tmux().WaitForText("Enter up to 8 groups of"));
  tmux().SendText("4d 5a");
  ASSERT_TRUE(tmux().WaitForText("4d 5a"));
  CellPos bytes = Find(tmux().ScreenLines(), "4d 5a");
  tmux().SendKeys({"BSpace"});
  EXPECT_TRUE(WaitForTextAt(bytes, "4d 5 "));
  tmux().SendKeys({"C-h"});
  EXPECT_TRUE(WaitForTextAt(bytes, "4d   "));
  CellPos start = FindAfter("Starting search address (hex):", "00000000");
  CellPos end = FindAfter("Ending search address (hex):", "00FFFFFF");
  ASSERT_TRUE(start.found() && end.found());
  EXPECT_FALSE(HasBackground(start, 8, 4));
  tmux().SendKeys({"Tab"});
  EXPECT_TRUE(tmux().WaitUntil([&] { return HasBackground(start, 8, 4); }));
  tmux().SendText("1000");
  EXPECT_TRUE(WaitForTextAt(start, "1000    "));
  tmux().SendKeys({"C-i"});
  EXPECT_TRUE(tmux().WaitUntil([&] { return HasBackground(end, 8, 4); }));
  tmux().SendText("2000");
  EXPECT_TRUE(WaitForTextAt(end, "2000    "));
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Enter up to 8 groups of"));
  EXPECT_EQ(PageAddress(), "00000000");
}

TEST_F(ViewerCommands, AltAOpensTheAddressMenuAndEscapeClosesIt) {
  tmux().SendKeys({"M-a"});
  ASSERT_TRUE(tmux().WaitForText("Specify..."));
  EXPECT_EQ(viewer_.HighlightedBarItem(), "Address");
  // Escape closes the pull-down and leaves the bar selected; a second one leaves the bar.
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Specify..."));
  EXPECT_EQ(viewer_.HighlightedBarItem(), "Address");
  tmux().SendKeys({"Escape"});
  EXPECT_TRUE(tmux().WaitUntil([&] { return viewer_.HighlightedBarItem().empty(); }));
  tmux().SendKeys({"Down"});  // the keys reach the main window again
  EXPECT_TRUE(viewer_.WaitForPageAt(0x10));
}

TEST_F(ViewerCommands, LeftAndRightMoveAlongTheBarAndEnterChooses) {
  // Along the bar from Address to F1 and back one; each pull-down opens on its item.
  struct Step {
    const char* key;
    const char* highlighted;
    const char* pull_down_text;  // shown while the item is highlighted, or null
  };
  const Step kSteps[] = {
      {"M-a", "Address", "Specify..."},
      {"Right", "Find", "Global Descriptor Table"},
      {"Right", "F8=Stop scan!", nullptr},
      {"Right", "F9=Freeze!", nullptr},
      {"Right", "F10=UnFreeze!", nullptr},
      {"Right", "F1=About...", nullptr},
      {"Left", "F10=UnFreeze!", nullptr},
      {"Right", "F1=About...", nullptr},
  };
  for (const Step& step : kSteps) {
    tmux().SendKeys({step.key});
    EXPECT_TRUE(tmux().WaitUntil([&] { return viewer_.HighlightedBarItem() == step.highlighted; }))
        << step.key << " to " << step.highlighted << ", got " << viewer_.HighlightedBarItem();
    if (step.pull_down_text) {
      EXPECT_TRUE(tmux().WaitForText(step.pull_down_text)) << step.highlighted;
    }
  }
  EXPECT_TRUE(viewer_.WaitForTextGone("Global Descriptor Table"));
  tmux().SendKeys({"Enter"});
  ASSERT_TRUE(tmux().WaitForText("Q U A N D R E L"));
  tmux().SendKeys({"Enter"});
  ASSERT_TRUE(viewer_.WaitForTextGone("Q U A N D R E L"));
  // F9 and F10 chosen from the bar.
  tmux().SendKeys({"M-a", "Right", "Right", "Right"});
  ASSERT_TRUE(tmux().WaitUntil([&] { return viewer_.HighlightedBarItem() == "F9=Freeze!"; }));
  tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, false, true));
  tmux().SendKeys({"M-a", "Right", "Right", "Right", "Right"});
  ASSERT_TRUE(tmux().WaitUntil([&] { return viewer_.HighlightedBarItem() == "F10=UnFreeze!"; }));
  tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForRunItems(false, true, false));
}

TEST_F(ViewerCommands, MouseClicksOnTheMenuBarAndOnTheScrollBar) {
  CellPos find = Find(tmux().ScreenLines(), "Find");
  ASSERT_TRUE(find.found());
  tmux().Click(find.col, find.row);
  ASSERT_TRUE(tmux().WaitForText("Hex byte sequence..."));
  CellPos item = Find(tmux().ScreenLines(), "Hex byte sequence...");
  tmux().Click(item.col, item.row);
  ASSERT_TRUE(tmux().WaitForText("Enter up to 8 groups of"));
  tmux().SendKeys({"Escape"});
  ASSERT_TRUE(viewer_.WaitForTextGone("Enter up to 8 groups of"));
  // The scroll bar is the column right of the page: its arrows beside the first and last
  // rows, the slider in the middle of the track.
  CellPos top = Find(tmux().ScreenLines(), "00000000│");
  ASSERT_TRUE(top.found());
  int bar = top.col + 73;
  ASSERT_EQ(TextAt({bar, top.row}, 1), "▲");
  ASSERT_EQ(TextAt({bar, top.row + 15}, 1), "▼");
  ASSERT_EQ(TextAt({bar, top.row + 8}, 1), "█");
  struct Click {
    const char* what;
    int row;  // page row beside the click
    uint32_t address;
  };
  const Click kClicks[] = {
      {"line down arrow", 15, 0x10},
      {"page area below the slider", 12, 0x110},
      {"page area above the slider", 3, 0x10},
      {"line up arrow", 0, 0x00},
  };
  for (const Click& click : kClicks) {
    tmux().Click(bar, top.row + click.row);
    EXPECT_TRUE(viewer_.WaitForPageAt(click.address)) << click.what;
  }
}

}  // namespace

// The real viewer (build/quandrel) in a tmux pane, for end-to-end tests: started over a
// memory image that the test writes into its own session directory, and read off the
// screen as a user reads it: the page, the menu bar, dialogs and the status box.
//
// Typical use:
//   Viewer viewer;
//   ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();   // KESTRIN=file:<the image>
//   ASSERT_TRUE(viewer.WaitForPageAt(0));
//   viewer.tmux().SendKeys({"C-a"});
//   ...
#ifndef QUANDREL_TESTS_E2E_VIEWER_SESSION_H
#define QUANDREL_TESTS_E2E_VIEWER_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace e2e {

// The path of the viewer's binary.
std::string ViewerPath();

// What the test image holds, and where (physical address = offset in the file). Every
// other byte of it is 0; the bytes past its end read as FF.
constexpr uint32_t kImageSize = 0x100000;
constexpr uint32_t kEscapesAt = 0x100;  // 0x100-0x1FF: kEscapes over and over
constexpr char kNeedle[] = "Needle";
constexpr uint32_t kNeedleAt[] = {0x2345, 0x6789};
constexpr uint8_t kHexPattern[] = {0xDE, 0xC0, 0xAD, 0x0B};
constexpr uint32_t kHexPatternAt[] = {0x9ABC, 0xC0DE};
constexpr uint32_t kTextScreenAt = 0xB8000;  // kScreenText in white on blue cells
constexpr char kScreenText[] = "QUANDREL TEST SCREEN";

// The bytes of the test image: 0x00-0xFF are the 256 byte values in order, then the
// escape sequences, the needles, the hex patterns and the text screen.
std::vector<uint8_t> TestImage();

// count bytes of the test image from address on.
std::vector<uint8_t> ImageBytes(uint32_t address, size_t count);

// Writes bytes into a file at an offset, in place (a mapping of the file sees them).
void PatchFile(const std::string& path, uint32_t offset, const std::string& bytes);

// One row of the page as the screen shows it.
struct PageRow {
  // The address column: 8 hex digits, up to 13 in a larger space, 16 in a linear view of
  // long mode.
  std::string address;
  std::string hex;      // the 16 pairs, "00 01 02 03 04 05 06 07·08 09 ..."
  std::string chars;    // the 16 glyphs
};

// The page row that 16 bytes at address make, as the viewer must show it in a space whose
// address column has digits digits.
PageRow ExpectedRow(uint64_t address, const uint8_t* bytes, int digits = 8);

// The hex digits of an address, as an address column of digits digits shows it.
std::string AddressText(uint64_t address, int digits = 8);

// The screen as one text, a line feed after each row (for goldens and failure messages).
std::string ScreenText(const TmuxSession& tmux);

// The lines of the screen that are not empty.
std::vector<std::string> NonEmptyLines(const TmuxSession& tmux);

// Finds text on a screen: column (in characters) and row of its first cell, or -1, -1.
struct CellPos {
  int col = -1;
  int row = -1;
  bool found() const { return row >= 0; }
};
CellPos Find(const std::vector<std::string>& lines, const std::string& text);

class Viewer {
 public:
  // Writes the test image into the session's directory.
  Viewer();

  TmuxSession& tmux() { return tmux_; }
  const TmuxSession& tmux() const { return tmux_; }
  // The test image's path, for changing it under the viewer.
  const std::string& image() const { return image_; }
  // Makes the page's addresses read as a column of digits digits (8 unless the space the
  // viewer is started over passes 4 GB).
  void SetAddressDigits(int digits) { digits_ = digits; }

  // Starts the viewer with args on the terminal screen with KESTRIN=file:<the image>, then
  // options.environment (which may set either again); false when tmux did not start.
  bool Start(const TmuxOptions& options = {}, const std::vector<std::string>& args = {});

  // The page rows that the screen shows whole, top to bottom.
  std::vector<PageRow> Page() const;
  // Waits until all 16 rows show whole and the first row's address is address.
  bool WaitForPageAt(uint64_t address) const;
  // True when the page starts at address and shows the bytes given (whole rows, 1 to 16).
  bool ShowsPage(uint64_t address, const std::vector<uint8_t>& bytes) const;
  // Waits until the page starts at address and shows the 256 bytes given.
  bool WaitForPage(uint64_t address, const std::vector<uint8_t>& bytes) const;
  // Waits until the row at address shows whole and equals the row of 16 bytes.
  bool WaitForRow(uint64_t address, const std::vector<uint8_t>& bytes) const;

  // The menu bar's items as shown: their text and whether they are enabled (drawn in
  // the normal colour, not grey) and highlighted (the menu cursor is on them).
  struct BarItem {
    std::string text;
    bool enabled = false;
    bool highlighted = false;
  };
  std::vector<BarItem> MenuBar() const;
  // The bar item under the menu cursor, or "" when none is.
  std::string HighlightedBarItem() const;
  // Waits until the bar's run-state items read enabled as given (F8, F9, F10).
  bool WaitForRunItems(bool stop, bool freeze, bool unfreeze) const;

  // The title bar's text of the viewer's frame: what the topmost row that holds the system
  // menu's "≡" and the ▼ button shows between them, without the blanks around it; "" when
  // no row does.
  std::string Title() const;

  // Waits until text is gone from the screen.
  bool WaitForTextGone(const std::string& text) const;
  // Waits until text shows and then until it is gone: a flash of the status box.
  bool WaitForFlash(const std::string& text) const;

 private:
  TmuxSession tmux_;
  std::string image_;
  int digits_ = 8;
};

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_VIEWER_SESSION_H

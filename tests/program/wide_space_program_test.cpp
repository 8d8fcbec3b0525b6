// A space past 4 GB on the test device: the 64-bit requests, and the steps and scans that
// keep within the space and cross 4 GB as they cross any other address.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "whole_program.h"

namespace testing_program {
namespace {

// Scripted runs of the whole program against a device whose last address lies past 32 bits, or is
// varied by row. A test sets memory.last_address, queues its keys and its checks at millisecond
// times, and only then calls Run, whose result must be 0. A queued check reads viewState, the
// focus or the screen as it stands at its own time, so the gaps between times are part of each
// test. Close is queued after the last check. The parameterised fixtures take the space, and for
// some the desktop's width, from their rows.
constexpr PhysAddr k16GbLast = 0x3FFFFFFFF;

// A whole program over a 16 GB space.
class WideSpaceTest : public WholeProgram {
 protected:
  void SetUp() override {
    // The base SetUp goes first, so nothing it sets can replace the 16 GB limit.
    WholeProgram::SetUp();
    memory.last_address = k16GbLast;
  }
  // Scripts a jump of the view to address at t_ms, by way of the GDT the device reports.
  void JumpTo(uint64_t t_ms, PhysAddr address) {
    // The address is in place one millisecond before the key that reads it, so the jump lands
    // there and not at the GDT address reported before.
    At(t_ms, [this, address] { memory.gdt_address = address; });
    Ctrl(t_ms + 1, 'g');
  }
};

// The first request learns the size in the 32-bit form, which cannot hold 0x3FFFFFFFF, so the
// second asks again in the 64-bit form. From then on each request must lie between DEVFN_MAP64 and
// DEVFN_MAP_IDT64. The last mapping is at 0x200000010: the jump to 0x200000000 and one row of 16
// bytes down.
TEST_F(WideSpaceTest, EveryRequestAfterTheLastAddressIsOfThe64BitForm) {
  JumpTo(200, 0x200000000);
  Key(300, VK_DOWN);
  Close(400);
  EXPECT_EQ(Run(), 0);
  const std::vector<USHORT> functions = memory.Functions();
  // An ASSERT, since the lines below index the first two requests and must not run on a shorter
  // list.
  ASSERT_GE(functions.size(), 2u);
  EXPECT_EQ(functions[0], DEVFN_LAST_ADDRESS);
  EXPECT_EQ(functions[1], DEVFN_LAST_ADDRESS64);
  for (size_t i = 2; i < functions.size(); ++i) {
    EXPECT_GE(functions[i], DEVFN_MAP64) << "request " << i;
    EXPECT_LE(functions[i], DEVFN_MAP_IDT64) << "request " << i;
  }
  EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_MAP64).back(), 0x200000010u);
}

// A key pressed with the view at an address, where the view ends and whether it was refused.
struct WideMove {
  const char* name;
  PhysAddr from;
  USHORT vk;
  PhysAddr to;
  bool refused;
};

// Names the row in a failure message.
void PrintTo(const WideMove& move, std::ostream* os) { *os << move.name; }

class WideMovesTest : public WideSpaceTest, public ::testing::WithParamInterface<WideMove> {};

// A refused step must do two things: leave the view where it was and show the message between the
// key at 300 and the check at 1500. An accepted step must show no such message in that time.
TEST_P(WideMovesTest, StepsStayWithinTheSpace) {
  const WideMove& move = GetParam();
  JumpTo(200, move.from);
  Key(300, move.vk);
  At(1500, [this, move] {
    EXPECT_EQ(viewState.viewAddress, move.to);
    EXPECT_EQ(Showed("Address is out of range.", 300, 1500), move.refused);
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
}

// The view spans 0x100 bytes, so its highest address is 0x3FFFFFF00, whose last byte is
// 0x3FFFFFFFF. End adds 0x1000: from 0x3FFFFEF00 it lands exactly there, but from 0x3FFFFF000 it
// would reach 0x400000000 and is refused whole, not cut short. Home takes 0x1000 away, so
// 0x100000800 becomes 0xFFFFF800, with a borrow across 4 GB.
INSTANTIATE_TEST_SUITE_P(
    Moves, WideMovesTest,
    ::testing::Values(WideMove{"EndAtTheLastThousand", 0x3FFFFF000, VK_END, 0x3FFFFF000, true},
                      WideMove{"EndToTheTop", 0x3FFFFEF00, VK_END, 0x3FFFFFF00, false},
                      WideMove{"PageDownToTheTop", 0x3FFFFFE00, VK_PAGEDOWN, 0x3FFFFFF00, false},
                      WideMove{"RightAtTheTop", 0x3FFFFFF00, VK_RIGHT, 0x3FFFFFF00, true},
                      WideMove{"RightAcross4Gb", 0xFFFFFFFF, VK_RIGHT, 0x100000000, false},
                      WideMove{"LeftAcross4Gb", 0x100000000, VK_LEFT, 0xFFFFFFFF, false},
                      WideMove{"HomeAcross4Gb", 0x100000800, VK_HOME, 0xFFFFF800, false}),
    [](const ::testing::TestParamInfo<WideMove>& p) { return std::string(p.param.name); });

TEST_F(WideSpaceTest, AForwardScanCrosses4GbRowByRow) {
  JumpTo(200, 0xFFFFFFE0);
  Ctrl(385, 'f');  // just after the tick at 375
  const std::vector<PhysAddr> shown = {0xFFFFFFF0, 0x100000000, 0x100000010, 0x100000020};
  for (size_t i = 0; i < shown.size(); ++i) {
    // Ticks come every 125 ms, so the first after the key is at 500, and each check runs 5 ms
    // after its tick. The view has then moved one row of 16 bytes: 0xFFFFFFF0 at 505, 0x100000000
    // at 630.
    At(505 + 125 * i, [i, shown] { EXPECT_EQ(viewState.viewAddress, shown[i]) << "tick " << i; });
  }
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

// The first tick back still lands on 4 GB itself; the second, from 0x100000000 to 0xFFFFFFF0, is
// the one that borrows from the upper 32 bits.
TEST_F(WideSpaceTest, ABackwardScanCrosses4GbRowByRow) {
  JumpTo(200, 0x100000010);
  Ctrl(385, 'b');
  const std::vector<PhysAddr> shown = {0x100000000, 0xFFFFFFF0, 0xFFFFFFE0};
  for (size_t i = 0; i < shown.size(); ++i) {
    At(505 + 125 * i, [i, shown] { EXPECT_EQ(viewState.viewAddress, shown[i]) << "tick " << i; });
  }
  Close(900);
  EXPECT_EQ(Run(), 0);
}

TEST_F(WideSpaceTest, TheAddressFieldsShowTheSpacesDigits) {
  Ctrl(200, 'a');
  At(210, [] { EXPECT_EQ(FocusText(), "000000000"); });
  // Twelve characters go in and eleven stay, so the last 1 is dropped. What remains, 0x3FFFFFF00,
  // is also the highest address the view can take, so Enter is accepted.
  Replace(220, "0x3FFFFFF001");
  At(250, [] { EXPECT_EQ(FocusText(), "0x3FFFFFF00") << "the prefix and nine digits at most"; });
  Key(260, VK_NEWLINE);
  for (char letter : {'t', 'h'}) {
    const uint64_t t = letter == 't' ? 300 : 400;
    Ctrl(t, letter);
    Key(t + 10, VK_TAB);
    At(t + 20, [] { EXPECT_EQ(FocusText(), "000000000"); });
    Key(t + 30, VK_TAB);
    At(t + 40, [] { EXPECT_EQ(FocusText(), "3FFFFFFFF") << "the space's last address"; });
    Key(t + 50, VK_ESC);
  }
  // Checked after both search dialogs were left with Esc, so it also shows that opening them and
  // leaving them did not move the view.
  At(500, [] { EXPECT_EQ(viewState.viewAddress, 0x3FFFFFF00u); });
  Close(600);
  EXPECT_EQ(Run(), 0);
}

TEST_F(WideSpaceTest, TheSearchesFindEachNeedleInTurn) {
  // Needles at 4 GB, across 12 GB and ending at the last byte; the rest is a hole.
  const PhysAddr needles[] = {0x100000000, 0x2FFFFFFFC, k16GbLast - 7};
  for (PhysAddr at : needles) memory.Put(at, "QUANDREL", 8);
  // Each hole runs from the end of one needle to the start of the next, so past kMemorySize the
  // needles are the only memory. The middle needle has four bytes below 12 GB and four above, and
  // the last starts at 0x3FFFFFFF8 to end on the space's last byte.
  memory.holes = {{kMemorySize, needles[0]},
                  {needles[0] + 8, needles[1]},
                  {needles[1] + 8, needles[2]}};
  struct Search {
    char find;    // the dialog's letter
    char repeat;  // the repeat's letter
    const char* pattern;
    // The hex pattern spells the same eight bytes as the text, so both searches must stop at the
    // same addresses.
    const char* absent;
  } searches[] = {{'t', 'n', "QUANDREL", "Text not found."},
                  {'h', 'x', "51 55 41 4e 44 52 45 4c", "Data not found."}};
  uint64_t t = 200;
  for (const Search& search : searches) {
    const char find = search.find;
    // Back to 0 before each search, since the one before left the view on the last needle.
    GoTo(t, "0");
    Find(t + 100, find, search.pattern);
    for (int i = 0; i < 3; ++i) {
      // The dialog itself finds the first needle; the repeat key, at t + 400 and t + 500, finds
      // the other two. Each check comes 50 ms after its key.
      if (i > 0) Ctrl(t + 300 + 100 * i, search.repeat);
      At(t + 350 + 100 * i, [find, needle = needles[i]] {
        EXPECT_EQ(viewState.viewAddress, needle) << find;
      });
    }
    // A fourth search has nothing left to find: it must say so and leave the view on the last
    // needle, without wrapping to the first.
    Ctrl(t + 600, search.repeat);
    At(t + 1700, [this, find, absent = search.absent, last = needles[2], t] {
      EXPECT_TRUE(Showed(absent, t + 600, t + 1700)) << find;
      EXPECT_EQ(viewState.viewAddress, last);
    });
    t += 1800;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

// A space, and how many cells its address fields show at least.
struct FieldWidth {
  const char* name;
  PhysAddr last;
  int shown;  // the characters of the prefix and the digits, and the cursor's cell
};

// Names the row in a failure message.
void PrintTo(const FieldWidth& row, std::ostream* os) { *os << row.name; }

class FieldWidthTest : public WholeProgram, public ::testing::WithParamInterface<FieldWidth> {
 protected:
  // 800 pixels are 100 cells of 8, the limit the test holds each dialog's right edge to.
  int DesktopWidthPx() const override { return 800; }
};

// The characters an entry field of the desktop shows: its cells less a margin at either end.
int FieldChars(HWND field) {
  // Adding 4 before dividing by 8 rounds each edge to the nearest cell. A field from 100 to 216
  // covers cells 13 to 27, which is 14 cells, or 12 characters without the margins.
  RECTL r = WholeProgram::DesktopRect(field);
  return (r.xRight + 4) / 8 - (r.xLeft + 4) / 8 - 2;
}

TEST_P(FieldWidthTest, EveryAddressFieldShowsThePrefixTheDigitsAndTheCursor) {
  memory.last_address = GetParam().last;
  // The queued checks hold references into this array, so it has to live until Run returns.
  const struct {
    char letter;
    std::vector<USHORT> fields;
  } dialogs[] = {{'a', {IDC_ADDR_ENTRY}},
                 {'t', {IDC_TEXT_START, IDC_TEXT_END}},
                 {'h', {IDC_HEX_START, IDC_HEX_END}}};
  uint64_t t = 200;
  for (const auto& dialog : dialogs) {
    Ctrl(t, dialog.letter);
    At(t + 10, [this, &dialog] {
      // The dialog is found as the parent of whichever control has the focus, so the check needs
      // the dialog open, before the Esc at t + 20.
      HWND box = WinQueryWindow(WinQueryFocus(HWND_DESKTOP, FALSE), QW_PARENT, FALSE);
      RECTL frame = DesktopRect(box);
      EXPECT_GE(frame.xLeft, 0) << dialog.letter;
      EXPECT_LE((frame.xRight + 4) / 8, 100) << dialog.letter << ": on the desktop's cells";
      for (USHORT id : dialog.fields) {
        HWND field = WinWindowFromID(box, id);
        EXPECT_GE(FieldChars(field), GetParam().shown) << dialog.letter << " field " << id;
        RECTL r = DesktopRect(field);
        EXPECT_LT(r.xRight, frame.xRight) << "inside the dialog";
        // Eight digits serve any space up to 4 GB, so there the field must keep its width of 116
        // pixels.
        if (GetParam().last <= 0xFFFFFFFF) {
          EXPECT_EQ(r.xRight - r.xLeft, 116) << "as the template has it";
        }
      }
    });
    Key(t + 20, VK_ESC);
    t += 100;
  }
  Close(t);
  EXPECT_EQ(Run(), 0);
}

// The count is two for the prefix, the digits, and one for the cursor. Digits never go below
// eight, so 16 MB needs 11 as 4 GB does; 2^52 - 1 has thirteen digits and needs 16.
INSTANTIATE_TEST_SUITE_P(
    Spaces, FieldWidthTest,
    ::testing::Values(FieldWidth{"Space16Mb", 0xFFFFFF, 11},
                      FieldWidth{"Space4Gb", 0xFFFFFFFF, 11},
                      FieldWidth{"Space16Gb", k16GbLast, 12},
                      FieldWidth{"Space1Tb", 0xFFFFFFFFFF, 13},
                      FieldWidth{"TheLargest", (PhysAddr{1} << 52) - 1, 16}),
    [](const ::testing::TestParamInfo<FieldWidth>& p) { return std::string(p.param.name); });

TEST_F(WideSpaceTest, ATypedAddressOfTheLargestSpaceShowsWhole) {
  // Replaces the fixture's 16 GB. The address typed below is the highest view of this space:
  // 0xFFFFFFFFFFF00 + 0xFF is its last byte.
  memory.last_address = (PhysAddr{1} << 52) - 1;
  Ctrl(200, 'a');
  Replace(210, "0xFFFFFFFFFFF00");
  At(250, [this] {
    EXPECT_EQ(FocusText(), "0xFFFFFFFFFFF00");
    EXPECT_NE(Text().find("0xFFFFFFFFFFF00"), std::string::npos) << Text();
  });
  Key(260, VK_NEWLINE);
  At(300, [] { EXPECT_EQ(viewState.viewAddress, 0xFFFFFFFFFFF00u); });
  Close(400);
  EXPECT_EQ(Run(), 0);
}

// A space on a desktop of a width, and where the client is placed.
struct WideWindow {
  const char* name;
  PhysAddr last;
  int desktop_px;
  LONG client_x;
  LONG client_cx;
  const char* first_row;  // the page's first row: its address, the bar and two pairs
};

// Names the row in a failure message.
void PrintTo(const WideWindow& row, std::ostream* os) { *os << row.name; }

class WideWindowTest : public WholeProgram, public ::testing::WithParamInterface<WideWindow> {
 protected:
  int DesktopWidthPx() const override { return GetParam().desktop_px; }
};

TEST_P(WideWindowTest, TheClientGrowsByACellADigitAndIsCentredAsAnyClient) {
  const WideWindow& row = GetParam();
  memory.last_address = row.last;
  At(130, [this, &row] {
    RECTL client = DesktopRect(mainWindow.hwndClient);
    EXPECT_EQ(client.xLeft, row.client_x);
    EXPECT_EQ(client.xRight - client.xLeft, row.client_cx);
    EXPECT_EQ(client.yBottom, 176);
    RECTL frame = DesktopRect(mainWindow.hwndFrame);
    EXPECT_EQ(frame.xRight - frame.xLeft, mainWindow.frameCx);
    // For the largest space the frame is 624 + 24 = 648 pixels, wider than a desktop of 640. The
    // left edge must then stay in view and the right one runs off.
    EXPECT_EQ(mainWindow.frameCx - row.client_cx, 24) << "two borders and the scroll bar";
    EXPECT_GE(frame.xLeft, 0) << "the title bar and the system menu in view";
    TRACKINFO track = {};
    WinSendMsg(mainWindow.hwndFrame, WM_QUERYTRACKINFO, MPFROMSHORT(TF_RIGHT), MPFROMP(&track));
    // The frame cannot be dragged wider than the width it opens with.
    EXPECT_EQ(track.ptlMaxTrackSize.x, mainWindow.frameCx);
    int col = 0, top = 0;
    TopLeftCell(frame, &col, &top);
    EXPECT_EQ(RowText(top + 1, col, 2), "│≡");
    TopLeftCell(client, &col, &top);
    // Six cells follow the digits: the bar and the five of "FF FF".
    EXPECT_EQ(RowText(top, col, AddressDigitsFor(row.last) + 6), row.first_row);
  });
  Close(200);
  EXPECT_EQ(Run(), 0);
}

// Eight digits give a client of 584 pixels and each further digit adds 8, so nine give 592 and
// thirteen 624. The client itself is centred, not the frame: (800 - 592) / 2 = 104, and (640 -
// 624) / 2 = 8.
INSTANTIATE_TEST_SUITE_P(
    Windows, WideWindowTest,
    ::testing::Values(
        WideWindow{"Space16MbOn100", 0xFFFFFF, 800, 108, 584, "00000000│FF FF"},
        WideWindow{"Space16GbOn100", k16GbLast, 800, 104, 592, "000000000│FF FF"},
        WideWindow{"Space16GbOn80", k16GbLast, 640, 24, 592, "000000000│FF FF"},
        WideWindow{"TheLargestOn100", (PhysAddr{1} << 52) - 1, 800, 88, 624,
                   "0000000000000│FF FF"},
        WideWindow{"TheLargestOn80", (PhysAddr{1} << 52) - 1, 640, 8, 624,
                   "0000000000000│FF FF"}),
    [](const ::testing::TestParamInfo<WideWindow>& p) { return std::string(p.param.name); });

TEST_F(WideSpaceTest, AScanShowsEachRowAddressAcross4Gb) {
  JumpTo(200, 0xFFFFFFE0);
  Ctrl(385, 'f');
  // This is the later of the two checks, at the second tick; the one for the first tick, at 505,
  // is queued after it. Rows below 4 GB keep nine digits with a leading zero, so the column does
  // not shift at the crossing.
  At(630, [] {
    EXPECT_EQ(PageAddress(0), "100000000");
    EXPECT_EQ(PageAddress(15), "1000000F0");
  });
  At(505, [] {
    EXPECT_EQ(PageAddress(0), "0FFFFFFF0");
    EXPECT_EQ(PageAddress(1), "100000000");
  });
  Close(700);
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace testing_program

// WinMessageBox as the program uses it: modal, with the critical or the information mark
// and one OK button, shown when no other window exists, and golden desktops of the
// start-up failure message (tests/os2/pmwin/golden).
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "window.h"
#include "tests/golden.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"
#include "tests/os2/pmwin/program_like.h"
#include "tests/os2/pmwin/startup_text.h"

namespace {

using wmtest::kDriverText;
constexpr USHORT kStyle = MB_OK | MB_ICONHAND | MB_APPLMODAL;
constexpr USHORT WM_PROBE = WM_USER + 1;

// What a helper window does and sees while a box is up.
struct Probe {
  bool click = false;          // click the box's OK button (posted button messages)
  bool owner_disabled = false;
  std::string desktop;         // the desktop while the box was up
  screens::CellGrid grid;      // its cells
  HWND frame = 0;
} g;

// A helper object window that acts while the box's modal loop runs.
MRESULT EXPENTRY ProbeProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PROBE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (g.frame) g.owner_disabled = (os2::FindWindow(g.frame)->style & WS_DISABLED) != 0;
  screens::CellGrid grid;
  os2::ComposeDesktop(&grid);
  g.desktop = screens::GridText(grid);
  g.grid = grid;
  if (g.click) {
    HWND button = WinWindowFromID(WinQueryActiveWindow(HWND_DESKTOP, FALSE), MBID_OK);
    WinPostMsg(button, WM_BUTTON1DOWN, MPFROM2SHORT(1, 1), MPVOID);
    WinPostMsg(button, WM_BUTTON1UP, MPFROM2SHORT(1, 1), MPVOID);
  }
  return 0;
}

class MessageBoxTest : public dialog_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    MakeProbe();
  }

  // The helper window, made afresh after every start of the window manager.
  void MakeProbe() {
    g = Probe();
    WinRegisterClass(hab_, "Probe", ProbeProc, 0, 0);
    probe_ = WinCreateWindow(HWND_OBJECT, "Probe", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                             nullptr);
  }

  // Shows a box while the probe looks at the desktop; Escape ends it. The desktop then.
  std::string ShowBox(const char* text, const char* title, USHORT style) {
    WinPostMsg(probe_, WM_PROBE, MPVOID, MPVOID);
    Key(VK_ESC);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, title, 0, style), MBID_OK);
    return g.desktop;
  }

  // The number of top-level windows on the desktop.
  static size_t TopLevelCount() { return os2::FindWindow(HWND_DESKTOP)->children.size(); }

  HWND probe_ = 0;
};

TEST_F(MessageBoxTest, WithNoOtherWindowEveryWayOutAnswersOk) {
  struct Row {
    const char* name;
    USHORT vk;  // 0: click the button
  } rows[] = {{"Enter", VK_ENTER}, {"Escape", VK_ESC}, {"Space on the button", VK_SPACE},
              {"a click", 0}};
  for (const Row& row : rows) {
    if (row.vk) {
      Key(row.vk);
    } else {
      g.click = true;
      WinPostMsg(probe_, WM_PROBE, MPVOID, MPVOID);
    }
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kDriverText, "", 0, kStyle), MBID_OK)
        << row.name;
    EXPECT_TRUE(screen_->ScriptDone()) << row.name;
    EXPECT_EQ(TopLevelCount(), 0u) << row.name;
    EXPECT_EQ(screen_->Text().find("QUANDREL"), std::string::npos) << row.name;
  }
}

TEST_F(MessageBoxTest, MissingDriverMessage) {
  EXPECT_TRUE(golden::Matches(ShowBox(kDriverText, "", kStyle),
                              "tests/os2/pmwin/golden/msgbox_driver.txt"));
}

TEST_F(MessageBoxTest, MissingDriverMessageOnASmallDesktop) {
  Start(40, 16);
  MakeProbe();
  EXPECT_TRUE(golden::Matches(ShowBox(kDriverText, "", kStyle),
                              "tests/os2/pmwin/golden/msgbox_driver_40x16.txt"));
}

// The attributes of the cells that show a picture (a mark), in desktop order.
std::string MarkAttributes(const screens::CellGrid& grid) {
  std::string attrs;
  for (const screens::Cell& cell : grid.cells) {
    if (cell.pict != 0) attrs += cell.attr == 0x74 ? 'C' : cell.attr == 0x71 ? 'I' : '?';
  }
  return attrs;
}

TEST_F(MessageBoxTest, TheStyleChoosesTheMarkAndItsColours) {
  struct Row {
    USHORT style;
    char mark;  // C critical (red on grey), I information (blue on grey), 0 none
  } rows[] = {
      {MB_OK | MB_ICONHAND | MB_APPLMODAL, 'C'},
      {MB_OK | MB_INFORMATION | MB_APPLMODAL, 'I'},
      {MB_OK | MB_APPLMODAL, 0},
  };
  for (const Row& row : rows) {
    ShowBox("Walk.", "", row.style);
    const std::string attrs = MarkAttributes(g.grid);
    if (row.mark == 0) {
      EXPECT_EQ(attrs, "") << row.style;
    } else {
      EXPECT_FALSE(attrs.empty()) << row.style;
      EXPECT_EQ(attrs.find_first_not_of(row.mark), std::string::npos) << attrs;
    }
    EXPECT_NE(g.desktop.find("Walk."), std::string::npos);
  }
}

TEST_F(MessageBoxTest, TitleGoesInTheTopBorder) {
  EXPECT_TRUE(golden::Matches(ShowBox("Stop.", "Title", MB_OK),
                              "tests/os2/pmwin/golden/msgbox_title.txt"));
}

TEST_F(MessageBoxTest, ModalToItsOwnerWhoseFocusComesBack) {
  os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
  wmtest::StartLikeTheProgram(hab_);
  g.frame = wmtest::Program().frame;
  HWND client = wmtest::Program().client;
  WinPostMsg(probe_, WM_PROBE, MPVOID, MPVOID);
  Key(VK_ENTER);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Stop.", "", 0, kStyle), MBID_OK);
  EXPECT_TRUE(g.owner_disabled);
  EXPECT_NE(g.desktop.find("Stop."), std::string::npos);
  EXPECT_TRUE(wmtest::Lines({"client WM_CHAR"}).empty());
  EXPECT_FALSE(os2::FindWindow(g.frame)->style & WS_DISABLED);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), client);
  EXPECT_EQ(screen_->Text().find("Stop."), std::string::npos);
}

}  // namespace

// WinMessageBox as the program uses it: modal, with the critical mark and one OK button,
// shown when no other window exists, and golden desktops of the start-up failure message.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "os2/pmwin/window.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

constexpr char kDriverText[] =
    "QUANDREL cannot run unless the device driver KESTRIN.SYS is installed.  To install it "
    "follow this procedure:\n"
    "(1) copy KESTRIN.SYS to the root directory of drive C:.\n"
    "(2) Edit CONFIG.SYS to include the line, \"DEVICE=C:\\KESTRIN.SYS\".\n"
    "(3) Reboot the system.\n";
constexpr USHORT kStyle = MB_OK | MB_ICONHAND | MB_APPLMODAL;
constexpr USHORT WM_PROBE = WM_USER + 1;

// What a helper window saw while a box was up.
struct Probe {
  bool owner_disabled = false;
  bool click = false;  // click the box's OK button
  HWND frame = 0;
} g;

// A helper that acts while the box's modal loop runs: it notes whether the owner's frame
// is disabled and, if asked, clicks the box's button.
MRESULT EXPENTRY ProbeProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PROBE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (g.frame) g.owner_disabled = (os2::FindWindow(g.frame)->style & WS_DISABLED) != 0;
  if (g.click) {
    HWND button = WinWindowFromID(WinQueryActiveWindow(HWND_DESKTOP, FALSE), MBID_OK);
    WinPostMsg(button, WM_BUTTON1DOWN, MPFROM2SHORT(1, 1), MPVOID);
    WinPostMsg(button, WM_BUTTON1UP, MPFROM2SHORT(1, 1), MPVOID);
  }
  return 0;
}

class MessageBoxTest : public dialog_test::DesktopTest {
 protected:
  explicit MessageBoxTest(int cols = 100, int rows = 32) : DesktopTest(cols, rows) {}

  void SetUp() override {
    DesktopTest::SetUp();
    g = Probe();
    WinRegisterClass(hab_, "Probe", ProbeProc, 0, 0);
    probe_ = WinCreateWindow(HWND_OBJECT, "Probe", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                             nullptr);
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
      screen_.Key(row.vk);
    } else {
      g.click = true;
      WinPostMsg(probe_, WM_PROBE, MPVOID, MPVOID);
    }
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kDriverText, "", 0, kStyle), MBID_OK)
        << row.name;
    EXPECT_TRUE(screen_.ScriptDone()) << row.name;
    EXPECT_EQ(TopLevelCount(), 0u) << row.name;
    EXPECT_EQ(screen_.Text(screen_.last()).find("QUANDREL"), std::string::npos) << row.name;
  }
}

TEST_F(MessageBoxTest, MissingDriverMessage) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kDriverText, "", 0, kStyle);
  EXPECT_TRUE(dialog_test::SameDesktop(dialog_test::FakeScreen::Text(screen_.idle()), R"(











  ╔═════════════════════════════════════════════════════════════════════════════════════════════╗
  ║                                                                                             ║
  ║ ⡔⢩⡍⢢  QUANDREL cannot run unless the device driver KESTRIN.SYS is installed.  To install it ║
  ║ ⠣⣨⣅⠜  follow this procedure:                                                                ║
  ║       (1) copy KESTRIN.SYS to the root directory of drive C:.                               ║
  ║       (2) Edit CONFIG.SYS to include the line, "DEVICE=C:\KESTRIN.SYS".                     ║
  ║       (3) Reboot the system.                                                                ║
  ║                                                                                             ║
  ║                                          ►  OK  ◄                                           ║
  ╚═════════════════════════════════════════════════════════════════════════════════════════════╝
)"));
}

TEST_F(MessageBoxTest, ModalToItsOwnerWhoseFocusComesBack) {
  MRESULT (*client_proc)(HWND, USHORT, MPARAM, MPARAM) = [](HWND h, USHORT m, MPARAM a,
                                                            MPARAM b) -> MRESULT {
    return WinDefWindowProc(h, m, a, b);
  };
  WinRegisterClass(hab_, "Client", client_proc, 0, 0);
  g.frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE, 100, 56, 600, 144, 0,
                            HWND_TOP, 1, nullptr, nullptr);
  HWND client = WinCreateWindow(g.frame, "Client", "", WS_VISIBLE, 8, 8, 584, 128, g.frame,
                                HWND_TOP, FID_CLIENT, nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, client);
  WinPostMsg(probe_, WM_PROBE, MPVOID, MPVOID);
  screen_.Key(VK_ENTER);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Stop.", "Title", 0, kStyle), MBID_OK);
  EXPECT_TRUE(g.owner_disabled);
  EXPECT_FALSE(os2::FindWindow(g.frame)->style & WS_DISABLED);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), client);
  std::string shown = dialog_test::FakeScreen::Text(screen_.last());
  EXPECT_EQ(shown.find("Stop."), std::string::npos);
}

TEST_F(MessageBoxTest, TitleGoesInTheTopBorder) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Stop.", "Title", 0, MB_OK);
  EXPECT_TRUE(dialog_test::SameDesktop(dialog_test::FakeScreen::Text(screen_.idle()), R"(













                                            ╔═ Title ══╗
                                            ║          ║
                                            ║ Stop.    ║
                                            ║          ║
                                            ║ ►  OK  ◄ ║
                                            ╚══════════╝
)"));
}

class SmallDesktopMessageBoxTest : public MessageBoxTest {
 protected:
  SmallDesktopMessageBoxTest() : MessageBoxTest(40, 16) {}
};

TEST_F(SmallDesktopMessageBoxTest, MissingDriverMessageWrapsToFit) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kDriverText, "", 0, kStyle);
  EXPECT_TRUE(dialog_test::SameDesktop(dialog_test::FakeScreen::Text(screen_.idle()), R"(
╔══════════════════════════════════════╗
║                                      ║
║ ⡔⢩⡍⢢  QUANDREL cannot run unless the ║
║ ⠣⣨⣅⠜  device driver KESTRIN.SYS is   ║
║       installed.  To install it      ║
║       follow this procedure:         ║
║       (1) copy KESTRIN.SYS to the    ║
║       root directory of drive C:.    ║
║       (2) Edit CONFIG.SYS to include ║
║       the line,                      ║
║       "DEVICE=C:\KESTRIN.SYS".       ║
║       (3) Reboot the system.         ║
║                                      ║
║               ►  OK  ◄               ║
╚══════════════════════════════════════╝
)"));
}

}  // namespace

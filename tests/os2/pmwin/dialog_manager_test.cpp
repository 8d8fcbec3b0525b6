// The dialog manager as the program relies on it: modal loops and their results, the
// WM_INITDLG focus rule, tab order, the default button, Escape, and the item texts.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>
#include <vector>

#include "window.h"
#include "res/quandrel.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"
#include "tests/os2/pmwin/program_like.h"

namespace {

// One message as a procedure saw it.
struct Seen {
  // Handles and pointers differ from run to run, so TestDlgProc stores zeros in place of mp1 and
  // mp2 for WM_INITDLG, and zero for the mp1 of WM_CHAR. What remains can be compared with fixed
  // expected values.
  USHORT msg;
  ULONG mp1;
  ULONG mp2;
  bool operator==(const Seen&) const = default;
};

// What the test procedures do and see.
struct Script {
  MRESULT init_answer = 0;        // the dialog's answer to WM_INITDLG
  USHORT ok_result = 0;           // nonzero: DID_OK dismisses with this instead
  bool owner_disabled_in_dialog = false;  // when the last command arrived
  std::vector<Seen> dialog_seen;  // WM_INITDLG, key-down WM_CHAR and WM_COMMAND
  PVOID init_param = nullptr;
  HWND init_focus = 0;
  // Starts as true so that the check in the WM_INITDLG test passes just when the procedure really
  // ran and found the dialog hidden.
  bool visible_in_init = true;
  HWND client = 0;
  HWND frame = 0;
} g;

// A dialog procedure that records what it sees and answers as the script says.
MRESULT EXPENTRY TestDlgProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      g.dialog_seen.push_back({msg, 0, 0});
      g.init_focus = HWNDFROMMP(mp1);
      g.init_param = PVOIDFROMMP(mp2);
      g.visible_in_init = WinIsWindowVisible(hwnd) != 0;
      WinSetDlgItemText(hwnd, IDC_ADDR_ENTRY, "00000000");
      return g.init_answer;
    case WM_CHAR:
      // Key releases are skipped, so one key press gives one entry. The second half of mp2 is the
      // virtual key: Enter is stored as {WM_CHAR, 0, VK_ENTER}.
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP)) {
        g.dialog_seen.push_back({msg, 0, SHORT2FROMMP(mp2)});
      }
      break;
    case WM_COMMAND:
      g.dialog_seen.push_back({msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
      // Read while the command is being handled, because the owner is enabled again by the time
      // WinDlgBox returns. g.frame must hold a live window here, which SetUp provides.
      g.owner_disabled_in_dialog = (os2::FindWindow(g.frame)->style & WS_DISABLED) != 0;
      // Returning here keeps DID_OK from WinDefDlgProc, which would dismiss the dialog with DID_OK
      // instead of the scripted value. With ok_result at 0 the default handling runs.
      if (SHORT1FROMMP(mp1) == DID_OK && g.ok_result) {
        WinDismissDlg(hwnd, g.ok_result);
        return 0;
      }
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Gives the tests the running main window as owner and a fresh script. The procedures are plain
// callbacks without a context argument, so they share their state with the tests through the
// global g.
class DialogManagerTest : public dialog_test::DialogTest {
 protected:
  // The viewer's main window, centred, active, its client holding the focus.
  void SetUp() override {
    DialogTest::SetUp();
    // The script is global and outlives a test, so it is reset here. This has to come before the
    // frame and client handles are stored, or it would wipe them.
    g = Script();
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    wmtest::StartLikeTheProgram(hab_);
    g.frame = wmtest::Program().frame;
    g.client = wmtest::Program().client;
    // The focus checks in the tests compare with the client, so they mean nothing unless it holds
    // the focus at the start.
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), g.client);
  }

  // The id of the focus window, or 0 when the focus is elsewhere.
  static USHORT FocusId() {
    os2::Window* w = os2::FindWindow(WinQueryFocus(HWND_DESKTOP, FALSE));
    return w ? w->id : 0;
  }
};

// WinDlgBox does not return until the dialog ends, so the whole input of a row is scripted before
// the call and consumed by the modal loop inside it. The rows share one main window, so the owner
// must be enabled, active and focused again after a row for the next one to start from the same
// state.
TEST_F(DialogManagerTest, ModalDialogReturnsItsDismissValueWhileTheOwnerTakesNoInput) {
  struct Row {
    const char* name;
    std::vector<USHORT> keys;  // virtual keys after typing "12"
    USHORT ok_result;
    USHORT expected;
  } rows[] = {
      {"Enter presses the default button", {VK_ENTER}, 0, DID_OK},
      {"Escape cancels", {VK_ESC}, 0, DID_CANCEL},
      {"Enter on the focused Cancel button", {VK_TAB, VK_ENTER}, 0, DID_CANCEL},
      {"Space on the focused Ok button", {VK_TAB, VK_TAB, VK_SPACE}, 0, DID_OK},
      {"the dialog's own dismiss value", {VK_ENTER}, 77, 77},
  };
  for (const Row& row : rows) {
    wmtest::Trace().lines.clear();
    g.owner_disabled_in_dialog = false;
    g.ok_result = row.ok_result;
    Type("12");
    os2::CellRect client = CellsOf(g.client);
    // The client starts at x 108 and the address dialog at x 272, so this cell lies on the owner
    // and outside the dialog.
    Click(client.col + 1, client.row + 1);  // the main window is disabled: nothing happens
    // The focus starts in the address field; one Tab reaches Cancel and two reach Ok. {VK_TAB,
    // VK_TAB, VK_SPACE} therefore presses Ok and gives DID_OK.
    for (USHORT vk : row.keys) Key(vk);
    USHORT result = WinDlgBox(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ADDRENTRY, nullptr);
    EXPECT_EQ(result, row.expected) << row.name;
    // Input left in the script would spill over into the next row.
    EXPECT_TRUE(screen_->ScriptDone()) << row.name;
    EXPECT_TRUE(g.owner_disabled_in_dialog) << row.name;
    EXPECT_TRUE(wmtest::Lines({"client WM_CHAR", "client msg=0x0071"}).empty()) << row.name;
    EXPECT_FALSE(os2::FindWindow(g.frame)->style & WS_DISABLED) << row.name;
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), g.frame) << row.name;
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), g.client) << row.name;
  }
}

// WinLoadDlg sends WM_INITDLG before it returns, so the recorded values can be checked straight
// away. The parameter is compared by address; its value plays no part. The dialog is hidden while
// the procedure fills it in and visible once the call is back.
TEST_F(DialogManagerTest, InitDlgComesFirstWithTheCreationParameterBeforeTheDialogShows) {
  int param = 0;
  HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ADDRENTRY, &param);
  ASSERT_NE(dialog, 0u);
  ASSERT_FALSE(g.dialog_seen.empty());
  EXPECT_EQ(g.dialog_seen.front().msg, WM_INITDLG);
  EXPECT_EQ(g.init_param, &param);
  EXPECT_EQ(g.init_focus, WinWindowFromID(dialog, IDC_ADDR_ENTRY));
  EXPECT_FALSE(g.visible_in_init);
  EXPECT_TRUE(WinIsWindowVisible(dialog));
  EXPECT_NE(screen_->Text().find("Enter Starting Address in Hex:"), std::string::npos);
  WinDestroyWindow(dialog);
}

// The status box's procedure as the program writes it: the text from the creation
// parameter, and the answer of WinSetDlgItemText, so the focus stays where it was.
MRESULT EXPENTRY StatusBoxProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    return MRFROMSHORT(WinSetDlgItemText(hwnd, IDC_BLINK_TEXT, static_cast<PCSZ>(mp2)));
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(DialogManagerTest, FlashedStatusBoxIsOnTheScreenForItsWholeSecond) {
  char text[] = "Address is out of range.";
  HWND box = WinLoadDlg(HWND_DESKTOP, g.client, StatusBoxProc, 0, IDD_BLINKBOX, text);
  // No message loop has run since the box was loaded, so loading must have painted it and brought
  // it to the screen by itself.
  EXPECT_NE(screen_->Text().find(text), std::string::npos);
  uint64_t start = clock_.NowMs();
  DosSleep(1000);
  EXPECT_EQ(clock_.NowMs() - start, 1000u);
  EXPECT_NE(screen_->Text().find(text), std::string::npos);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), g.client);
  WinDestroyWindow(box);
  // Destroying the box must also restore what it covered at once, again without a message loop.
  EXPECT_EQ(screen_->Text().find(text), std::string::npos);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), g.client);
}

TEST_F(DialogManagerTest, FocusRuleOfInitDlg) {
  enum Expect { kItem, kDialog, kClient };
  struct Row {
    const char* name;
    USHORT dialog;
    MRESULT answer;
    Expect expect;
    // Used with kItem; the other rows leave it 0.
    USHORT item;
  } rows[] = {
      {"0: the address field", IDD_ADDRENTRY, 0, kItem, IDC_ADDR_ENTRY},
      {"0: the About box's Ok button", IDD_ABOUT, 0, kItem, DID_OK},
      {"0: the first tab stop after the labels", IDD_FINDHEX, 0, kItem, IDC_HEX_BYTES},
      {"0 without tab stops: the dialog", IDD_BLINKBOX, 0, kDialog, 0},
      {"nonzero: the status box leaves the focus", IDD_BLINKBOX, MRFROMSHORT(TRUE), kClient, 0},
      {"nonzero: any dialog leaves the focus", IDD_ADDRENTRY, MRFROMSHORT(TRUE), kClient, 0},
  };
  for (const Row& row : rows) {
    // Has to be set before the load, because WM_INITDLG is answered inside WinLoadDlg.
    g.init_answer = row.answer;
    HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, row.dialog, nullptr);
    ASSERT_NE(dialog, 0u) << row.name;
    HWND focus = WinQueryFocus(HWND_DESKTOP, FALSE);
    HWND active = WinQueryActiveWindow(HWND_DESKTOP, FALSE);
    switch (row.expect) {
      case kItem:
        EXPECT_EQ(focus, WinWindowFromID(dialog, row.item)) << row.name;
        EXPECT_EQ(active, dialog) << row.name;
        break;
      case kDialog:
        EXPECT_EQ(focus, dialog) << row.name;
        EXPECT_EQ(active, dialog) << row.name;
        break;
      case kClient:
        EXPECT_EQ(focus, g.client) << row.name;
        EXPECT_EQ(active, g.frame) << row.name;
        break;
    }
    WinDestroyWindow(dialog);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), g.client) << row.name;
  }
}

TEST_F(DialogManagerTest, StatusBoxOverADialogKeepsTheFocusInTheDialog) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ADDRENTRY, nullptr);
  HWND field = WinWindowFromID(dialog, IDC_ADDR_ENTRY);
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), field);
  // Changed after the address dialog has loaded: that one took the focus with answer 0, while the
  // box on top of it must leave the focus alone.
  g.init_answer = MRFROMSHORT(TRUE);
  HWND box = WinLoadDlg(HWND_DESKTOP, dialog, TestDlgProc, 0, IDD_BLINKBOX, nullptr);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), field);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), dialog);
  WinDestroyWindow(box);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), field);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), dialog);
  WinDestroyWindow(dialog);
}

// The template order is text, start, end, Cancel, Ok, and it wraps at both ends: Tab from Ok
// returns to the text field, and Shift+Tab from there goes to Ok. VK_BACKTAB steps backwards with
// or without KC_SHIFT. The rows form one walk, so a row starts where the previous one ended.
TEST_F(DialogManagerTest, TabAndShiftTabFollowTheTemplateOrder) {
  struct Row {
    USHORT vk;
    USHORT flags;
    USHORT focus;
  } rows[] = {
      {VK_TAB, 0, IDC_TEXT_START},      {VK_TAB, 0, IDC_TEXT_END},
      {VK_TAB, 0, DID_CANCEL},          {VK_TAB, 0, DID_OK},
      {VK_TAB, 0, IDC_TEXT_STRING},     {VK_TAB, KC_SHIFT, DID_OK},
      {VK_BACKTAB, 0, DID_CANCEL},      {VK_BACKTAB, KC_SHIFT, IDC_TEXT_END},
  };
  HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_FINDTEXT, nullptr);
  ASSERT_EQ(FocusId(), IDC_TEXT_STRING);
  int i = 0;
  for (const Row& row : rows) {
    Key(row.vk, row.flags);
    // A dialog from WinLoadDlg has no loop of its own, so the scripted key has to be dispatched
    // here.
    RunUntilIdle();
    EXPECT_EQ(FocusId(), row.focus) << "step " << i++;
  }
  WinDestroyWindow(dialog);
}

TEST_F(DialogManagerTest, TabSelectsTheWholeTextOfAnEntryField) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_FINDTEXT, nullptr);
  HWND start = WinWindowFromID(dialog, IDC_TEXT_START);
  WinSetWindowText(start, "00001000");
  Key(VK_TAB);
  RunUntilIdle();
  ASSERT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), start);
  // The low half is the start of the selection and the high half its end: 0 and 8 for the eight
  // characters give 0x00080000.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(start, EM_QUERYSEL, MPVOID, MPVOID)), 0x00080000u);
  WinDestroyWindow(dialog);
}

// The entry field keeps the 5 to itself, so no WM_CHAR for it appears. Enter shows up twice, first
// as a key and then as the command of the default button.
TEST_F(DialogManagerTest, KeysAndCommandsTheDialogProcedureSees) {
  Type("5");
  Key(VK_ENTER);
  WinDlgBox(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ADDRENTRY, nullptr);
  std::vector<Seen> expected = {
      {WM_INITDLG, 0, 0},
      {WM_CHAR, 0, VK_ENTER},  // the field hands Enter to its owner, the dialog
      {WM_COMMAND, DID_OK, CMDSRC_PUSHBUTTON},
  };
  EXPECT_EQ(g.dialog_seen, expected);
}

TEST_F(DialogManagerTest, EscapeAndEnterInTheAboutBox) {
  struct Row {
    const char* name;
    USHORT vk;
    USHORT result;
    Seen command;
  } rows[] = {
      {"Escape is DID_CANCEL", VK_ESC, DID_CANCEL, {WM_COMMAND, DID_CANCEL, CMDSRC_OTHER}},
      {"Enter is the Ok button", VK_ENTER, DID_OK, {WM_COMMAND, DID_OK, CMDSRC_PUSHBUTTON}},
      {"the keypad's Enter too", VK_NEWLINE, DID_OK, {WM_COMMAND, DID_OK, CMDSRC_PUSHBUTTON}},
  };
  for (const Row& row : rows) {
    g.dialog_seen.clear();
    Key(row.vk);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ABOUT, nullptr), row.result)
        << row.name;
    // Calling back() on an empty vector is undefined, so the row stops the test first.
    ASSERT_FALSE(g.dialog_seen.empty()) << row.name;
    EXPECT_EQ(g.dialog_seen.back(), row.command) << row.name;
  }
}

TEST_F(DialogManagerTest, ItemTexts) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, IDD_ADDRENTRY, nullptr);
  EXPECT_NE(WinSetDlgItemText(dialog, IDC_ADDR_ENTRY, "000B8000"), FALSE);
  EXPECT_EQ(WinSetDlgItemText(dialog, 999, "x"), FALSE);
  struct Row {
    const char* name;
    USHORT id;
    SHORT max;
    USHORT length;
    const char* text;
  } rows[] = {
      {"room to spare", IDC_ADDR_ENTRY, 16, 8, "000B8000"},
      {"exactly room", IDC_ADDR_ENTRY, 9, 8, "000B8000"},
      {"one short: the zero takes the last byte", IDC_ADDR_ENTRY, 8, 7, "000B800"},
      {"room for the zero only", IDC_ADDR_ENTRY, 1, 0, ""},
      {"a label", IDC_ADDR_LABEL, 16, 15, "Enter Starting "},
      {"no such item", 999, 16, 0, ""},
  };
  for (const Row& row : rows) {
    char buffer[32];
    // The filler keeps an untouched buffer from passing as an empty string, so the rows that
    // expect "" prove that a terminating zero was written.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(WinQueryDlgItemText(dialog, row.id, row.max, buffer), row.length) << row.name;
    EXPECT_STREQ(buffer, row.text) << row.name;
  }
  char untouched[4] = "abc";
  // The size counts the terminating zero, so 8 leaves room for 7 characters and 1 for the zero
  // alone. With 0 not even that fits, and the buffer must stay as it was.
  EXPECT_EQ(WinQueryDlgItemText(dialog, IDC_ADDR_ENTRY, 0, untouched), 0);
  EXPECT_STREQ(untouched, "abc");
  WinDestroyWindow(dialog);
}

// A dialog procedure that ends its own dialog by destroying it.
MRESULT EXPENTRY SelfDestroyingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    WinDestroyWindow(hwnd);
    // The window is gone, so the message must not go on to WinDefDlgProc.
    return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A dialog procedure that asks the program to quit as soon as it starts.
MRESULT EXPENTRY QuittingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  // Posted rather than sent, so initialization finishes and the modal loop is what finds WM_QUIT.
  if (msg == WM_INITDLG) WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Without WinDismissDlg there is no result value, so the loop has to notice that its window is
// gone, return DID_ERROR and still enable the owner.
TEST_F(DialogManagerTest, ModalLoopEndsWhenItsDialogIsDestroyed) {
  Key(VK_ENTER);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, g.client, SelfDestroyingProc, 0, IDD_ABOUT, nullptr),
            DID_ERROR);
  EXPECT_FALSE(os2::FindWindow(g.frame)->style & WS_DISABLED);
}

TEST_F(DialogManagerTest, QuitEndsTheModalLoopAndReachesTheOuterLoop) {
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, g.client, QuittingProc, 0, IDD_ABOUT, nullptr), DID_ERROR);
  QMSG q;
  // The modal loop has already met WM_QUIT, so it must leave it for this call. WinGetMsg returns
  // FALSE for that message, which is what ends an outer loop.
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, WM_QUIT);
}

// The dismissal comes before the modal loop starts. The value 5 must be kept until WinDlgBox
// returns, and the box must not remain on the screen.
TEST_F(DialogManagerTest, DismissDuringInitDlgEndsTheDialogAtOnce) {
  struct Local {
    static MRESULT EXPENTRY Proc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
      if (msg == WM_INITDLG) {
        WinDismissDlg(hwnd, 5);
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
  };
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, g.client, Local::Proc, 0, IDD_ABOUT, nullptr), 5);
  EXPECT_EQ(screen_->Text().find("Q U A N D R E L"), std::string::npos);
}

TEST_F(DialogManagerTest, MissingTemplateFails) {
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, g.client, TestDlgProc, 0, 999, nullptr), 0u);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, g.client, TestDlgProc, 0, 999, nullptr), DID_ERROR);
  // The client is an ordinary window, not a dialog: dismissing it is refused, and processing it
  // returns an error instead of waiting for input.
  EXPECT_EQ(WinDismissDlg(g.client, 1), FALSE);
  EXPECT_EQ(WinProcessDlg(g.client), DID_ERROR);
}

}  // namespace

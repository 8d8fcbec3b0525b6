// The compiled resources of the program, linked in from res/, against the menu bar,
// accelerator table and dialog templates that the program is built on.
#include <gtest/gtest.h>
#include <os2.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "resource.h"

namespace {

using os2::FindResource;

// The low word of a preregistered class, as templates store it.
USHORT Wc(PSZ wc) { return static_cast<USHORT>(reinterpret_cast<uintptr_t>(wc) & 0xFFFF); }

// One expected menu item. The style is the whole word, and its MIS_SUBMENU bit also tells whether
// the item must have a submenu.
struct MenuRow {
  USHORT id;
  USHORT style;
  const char* text;
};

// Compares a menu's items with the rows: id, style, attribute 0 and exact text.
void ExpectMenu(const os2::MenuTemplate* menu, const std::vector<MenuRow>& rows,
                const char* which) {
  // A null menu means a resource not found, or a bar item without its submenu. The assertion
  // leaves only this helper, not the calling test, so callers make it their last step.
  ASSERT_NE(menu, nullptr) << which;
  EXPECT_EQ(menu->codepage, 850) << which;
  // The loop below indexes both the template and the rows, so it may run only when their lengths
  // agree.
  ASSERT_EQ(menu->count, rows.size()) << which;
  for (size_t i = 0; i < rows.size(); ++i) {
    const os2::MenuItemTemplate& item = menu->items[i];
    SCOPED_TRACE(std::string(which) + " position " + std::to_string(i + 1));
    EXPECT_EQ(item.id, rows[i].id);
    EXPECT_EQ(item.style, rows[i].style);
    EXPECT_EQ(item.attribute, 0);
    EXPECT_EQ(std::string(item.text), rows[i].text);
    // Checked both ways: "~Address" has MIS_SUBMENU and needs a submenu, while "F9=Freeze!" lacks
    // it and must have a null pointer.
    EXPECT_EQ(item.submenu != nullptr, (rows[i].style & MIS_SUBMENU) != 0);
  }
}

// The menu bar of the main window.
const os2::MenuTemplate* MainMenu() {
  // The cast is unchecked, so the template type here must be the one that belongs to RT_MENU. The
  // accelerator, dialog and pointer lookups below follow the same rule.
  return static_cast<const os2::MenuTemplate*>(FindResource(0, os2::RT_MENU, 101));
}

// The order of the rows counts as well as their content: the submenu tests reach "~Address" as
// item 0 and "~Find" as item 1.
TEST(Resources, MenuBar) {
  ExpectMenu(MainMenu(),
             {
                 {115, MIS_SUBMENU | MIS_TEXT, "~Address"},
                 {133, MIS_SUBMENU | MIS_TEXT, "~Find"},
                 {136, MIS_TEXT, "F8=Stop scan!"},
                 {135, MIS_TEXT, "F9=Freeze!"},
                 {134, MIS_TEXT, "F10=UnFreeze!"},
                 {114, MIS_TEXT, "F1=About..."},
             },
             "menu bar");
}

TEST(Resources, AddressSubmenu) {
  const os2::MenuTemplate* bar = MainMenu();
  // ExpectMenu can check only the submenu it is handed. The bar is followed before that call, so
  // it needs a check of its own, here and in FindSubmenu.
  ASSERT_NE(bar, nullptr);
  // The tab and the key hint after it belong to the item text and are compared too. Four hints are
  // single control bytes; each hex escape ends its literal, so that no following letter can be
  // taken for another hex digit.
  ExpectMenu(bar->items[0].submenu,
             {
                 {116, MIS_TEXT, "Specify...\t^A"},
                 {125, MIS_TEXT, "Scan Forward\t^F"},
                 {126, MIS_TEXT, "Scan Backward\t^B"},
                 {124, MIS_TEXT, "Sub 1000 hex\tHome"},
                 {123, MIS_TEXT, "Add 1000 hex\tEnd"},
                 {122, MIS_TEXT, "Sub 100 hex\tPgUp"},
                 {121, MIS_TEXT, "Add 100 hex\tPgDn"},
                 {120, MIS_TEXT, "Sub 10 hex\t\x1e"},
                 {119, MIS_TEXT, "Add 10 hex\t\x1f"},
                 {118, MIS_TEXT, "Sub 1\t\x11"},
                 {117, MIS_TEXT, "Add 1\t\x10"},
             },
             "Address submenu");
}

// Ids do not rise with position here (128, 129, 132, 127, ...), so a row must be placed by the
// order in the menu, not by its number.
TEST(Resources, FindSubmenu) {
  const os2::MenuTemplate* bar = MainMenu();
  ASSERT_NE(bar, nullptr);
  ExpectMenu(bar->items[1].submenu,
             {
                 {128, MIS_TEXT, "Global Descriptor Table\t^G"},
                 {129, MIS_TEXT, "Interrupt Descriptor Table\t^I"},
                 {132, MIS_TEXT, "Text string...\t^T"},
                 {127, MIS_TEXT, "Hex byte sequence...\t^H"},
                 {131, MIS_TEXT, "Next text string\t^N"},
                 {130, MIS_TEXT, "Next hex byte sequence\t^X"},
             },
             "Find submenu");
}

TEST(Resources, AcceleratorTable) {
  struct Row {
    USHORT fs;
    USHORT key;
    USHORT cmd;
  };
  const Row rows[] = {
      {0x0011, 'a', 116}, {0x0011, 'f', 125}, {0x0011, 'b', 126}, {0x0011, 'g', 128},
      {0x0011, 'i', 129}, {0x0011, 't', 132}, {0x0011, 'h', 127}, {0x0011, 'n', 131},
      {0x0011, 'x', 130}, {0x0002, 0x27, 136}, {0x0002, 0x28, 135}, {0x0002, 0x29, 134},
      {0x0002, 0x20, 114}, {0x0002, 0x14, 124}, {0x0002, 0x13, 123}, {0x0002, 0x11, 122},
      {0x0002, 0x12, 121}, {0x0011, 'l', 143}, {0x0011, 'u', 144}, {0x0011, 'w', 145},
      {0x0011, 'k', 146}, {0x0011, 'e', 147}, {0x0011, 'd', 148}, {0x0011, 'p', 149},
      {0x0011, 'r', 150}, {0x0002, 0x24, 151}, {0x0002, 0x25, 160}, {0x0002, 0x26, 161},
      {0x0002, 0x23, 162},
  };
  auto table =
      static_cast<const os2::AccelTableTemplate*>(FindResource(0, os2::RT_ACCELTABLE, 101));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->codepage, 850);
  ASSERT_EQ(table->count, std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("accelerator " + std::to_string(i + 1));
    EXPECT_EQ(table->entries[i].fs, rows[i].fs);
    EXPECT_EQ(table->entries[i].key, rows[i].key);
    EXPECT_EQ(table->entries[i].cmd, rows[i].cmd);
  }
}

// One expected dialog item. The coordinates are signed because some frames have a negative y, such
// as -45 for the About box. The icon_id is 0 except for the SS_ICON item.
struct ItemRow {
  PSZ wc;
  USHORT id;
  SHORT x, y, cx, cy;
  ULONG style;
  const char* text;
  USHORT icon_id;
};

// The styles shared by many rows. The test compares whole style words, so each constant must spell
// out every bit, including those like WS_VISIBLE that a script may leave to a default.
constexpr ULONG kFrame = FS_NOBYTEALIGN | FS_DLGBORDER | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS;
constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_VCENTER | WS_GROUP | WS_VISIBLE;
constexpr ULONG kEntry = ES_LEFT | ES_MARGIN | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
// The id of items that the program need not address: -1 cut to 16 bits. Several items of one
// dialog may share it.
constexpr USHORT kNone = 0xFFFF;

// The id is used to look up the template, and the first item, the frame, carries the same id
// again: 102 for the About box and its frame.
struct DialogCase {
  const char* name;
  USHORT id;
  std::vector<ItemRow> items;  // the frame first
};

const char kAboutTitle[] = ">>>>  Q U A N D R E L  <<<<";

const DialogCase kDialogs[] = {
    {"About box",
     102,
     {
         {WC_FRAME, 102, 22, -45, 365, 198, kFrame, "", 0},
         {WC_BUTTON, DID_OK, 90, 1, 79, 14, kButton | BS_DEFAULT | WS_GROUP, "Ok", 0},
         {WC_STATIC, 107, 7, 23, 355, 141, SS_TEXT | DT_WORDBREAK | WS_GROUP | WS_VISIBLE, "", 0},
         {WC_STATIC, kNone, 121, 187, 110, 8, SS_TEXT | DT_CENTER | DT_VCENTER | WS_GROUP | WS_VISIBLE,
          kAboutTitle, 0},
         {WC_STATIC, kNone, 105, 177, 150, 8, kLabel, "Absolute Physical Memory Viewer", 0},
         {WC_STATIC, kNone, 35, 166, 291, 2, SS_FGNDRECT | WS_GROUP | WS_VISIBLE, "", 0},
         {WC_STATIC, kNone, 30, 19, 299, 2, SS_FGNDRECT | WS_GROUP | WS_VISIBLE, "", 0},
         {WC_STATIC, kNone, 323, 176, 36, 18, SS_TEXT | DT_WORDBREAK | WS_GROUP | WS_VISIBLE,
          "Version  2.0", 0},
         {WC_STATIC, kNone, 9, 173, 21, 21, SS_ICON | WS_VISIBLE, "", 101},
     }},
    {"status box",
     103,
     {
         {WC_FRAME, 103, 103, 81, 199, 26, kFrame, "", 0},
         {WC_STATIC, 137, 4, 7, 192, 11, SS_TEXT | DT_CENTER | DT_VCENTER | WS_GROUP | WS_VISIBLE,
          "", 0},
     }},
    {"address entry",
     104,
     {
         {WC_FRAME, 104, 84, 13, 203, 52, kFrame, "", 0},
         {WC_STATIC, 139, 4, 30, 133, 9, kLabel, "Enter Starting Address in Hex:", 0},
         {WC_ENTRYFIELD, 138, 139, 31, 58, 10, kEntry, "", 0},
         {WC_BUTTON, DID_CANCEL, 133, 4, 37, 14, kButton, "Cancel", 0},
         {WC_BUTTON, DID_OK, 91, 4, 32, 14, kButton | BS_DEFAULT, "Ok", 0},
     }},
    {"cpu entry",
     140,
     {
         {WC_FRAME, 140, 84, 13, 203, 52, kFrame, "", 0},
         {WC_STATIC, 141, 4, 30, 133, 9, kLabel, "", 0},
         {WC_ENTRYFIELD, 142, 139, 31, 58, 10, kEntry, "", 0},
         {WC_BUTTON, DID_CANCEL, 133, 4, 37, 14, kButton, "Cancel", 0},
         {WC_BUTTON, DID_OK, 91, 4, 32, 14, kButton | BS_DEFAULT, "Ok", 0},
     }},
    {"find text",
     105,
     {
         {WC_FRAME, 105, 69, -21, 273, 86, kFrame, "", 0},
         {WC_STATIC, kNone, 5, 63, 104, 9, kLabel, "Enter text to search for:", 0},
         {WC_STATIC, kNone, 5, 43, 130, 9, kLabel, "Starting search address (hex):", 0},
         {WC_STATIC, kNone, 9, 25, 127, 8, kLabel, "Ending search address (hex):", 0},
         {WC_ENTRYFIELD, 113, 112, 65, 157, 10, kEntry, "", 0},
         {WC_ENTRYFIELD, 112, 141, 43, 58, 10, kEntry, "", 0},
         {WC_ENTRYFIELD, 111, 141, 25, 58, 10, kEntry, "", 0},
         {WC_BUTTON, DID_CANCEL, 85, 1, 38, 14, kButton, "Cancel", 0},
         {WC_BUTTON, DID_OK, 49, 1, 24, 14, kButton | BS_DEFAULT, "Ok", 0},
     }},
    {"find hex",
     106,
     {
         {WC_FRAME, 106, 80, -16, 257, 92, kFrame, "", 0},
         {WC_STATIC, kNone, 5, 40, 131, 9, kLabel, "Starting search address (hex):", 0},
         {WC_STATIC, kNone, 8, 23, 127, 8, kLabel, "Ending search address (hex):", 0},
         {WC_ENTRYFIELD, 110, 115, 60, 136, 10, kEntry, "", 0},
         {WC_ENTRYFIELD, 109, 141, 41, 58, 10, kEntry, "", 0},
         {WC_ENTRYFIELD, 108, 141, 23, 58, 10, kEntry, "", 0},
         {WC_STATIC, kNone, 4, 75, 100, 9, kLabel, "Enter up to 8 groups of", 0},
         {WC_STATIC, kNone, 106, 76, 102, 8, kLabel, "2 hex characters each:", 0},
         {WC_STATIC, kNone, 4, 59, 104, 10, kLabel, "(separated with spaces)", 0},
         {WC_BUTTON, DID_CANCEL, 94, 1, 37, 14, kButton, "Cancel", 0},
         {WC_BUTTON, DID_OK, 57, 1, 24, 14, kButton | BS_DEFAULT, "Ok", 0},
     }},
};

// Names a case by its dialog in test output.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The fixture adds nothing of its own. It makes each dialog a separate test, so a fatal failure in
// one does not keep the others from being checked.
class DialogTemplates : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogTemplates, EqualTheTable) {
  const DialogCase& c = GetParam();
  auto dialog = static_cast<const os2::DialogTemplate*>(FindResource(0, os2::RT_DIALOG, c.id));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->codepage, 850);
  // The count covers the frame too: the status box has 2 items, its frame and one text. Both
  // arrays are indexed below, so unequal lengths must stop the test here.
  ASSERT_EQ(dialog->count, c.items.size());
  for (size_t i = 0; i < c.items.size(); ++i) {
    const os2::DlgItemTemplate& got = dialog->items[i];
    const ItemRow& want = c.items[i];
    SCOPED_TRACE(std::string(c.name) + " item " + std::to_string(i) + " \"" + want.text + "\"");
    // The table has the class as a pointer constant and the template has 16 bits, so Wc cuts the
    // wanted value down before the two are compared.
    EXPECT_EQ(got.wc, Wc(want.wc));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    // Style words are read bit by bit, so the message repeats both in hex beside the decimal
    // values that the check prints.
    EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
    // This holds for the frame item as well: no template here asks for frame creation flags.
    EXPECT_EQ(got.frame_flags, 0u);
    EXPECT_EQ(std::string(got.text), want.text);
    EXPECT_EQ(got.icon_id, want.icon_id);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DialogTemplates, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<DialogCase>& param) {
                           // A test name may hold only letters, digits and underscores, so "find
                           // text" becomes find_text. The names must also stay different from each
                           // other after this change.
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// The icon that the About box names by icon_id 101. Only its size is checked here: 32 bytes before
// the masks and two masks of 128 bytes make 288.
TEST(Resources, IconIsRegistered) {
  auto pointer = static_cast<const os2::PointerTemplate*>(FindResource(0, os2::RT_POINTER, 101));
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->size, 288u);
}

// An id counts only together with its type: 101 is a menu, an accelerator table and a pointer but
// no dialog, and 102 is a dialog but no menu. 107 is the first id after the last dialog and names
// only a control in the About box. The last line asks for a menu that exists under 0, so a first
// argument of 1 must not find it.
TEST(Resources, NothingElse) {
  EXPECT_EQ(FindResource(0, os2::RT_MENU, 102), nullptr);
  EXPECT_EQ(FindResource(0, os2::RT_DIALOG, 101), nullptr);
  EXPECT_EQ(FindResource(0, os2::RT_DIALOG, 107), nullptr);
  EXPECT_EQ(FindResource(1, os2::RT_MENU, 101), nullptr);
}

}  // namespace

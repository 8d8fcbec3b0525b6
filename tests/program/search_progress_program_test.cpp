// A long search as the user sees it, on the virtual clock over a device that takes 10 ms
// a mapping: its share done in the status box from its 300th millisecond on, Escape
// stopping it with the view where it was, keys typed meanwhile dropped, and a request to
// end the program ending the search and then the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "slow_device.h"
#include "ui/range_find.h"
#include "whole_program.h"

namespace testing_program {
namespace {

// What each mapping costs: a search of the 16 MB space (257 chunks) takes 2.57 s.
constexpr uint64_t kMapMs = 10;
// How long a search stays quiet before it shows its progress.
constexpr uint64_t kQuietMs = 300;
// The latest a stopped search ends after what stopped it: the chunk under way, the next
// look at the input (every 10 ms) and its chunk.
constexpr uint64_t kStopWithinMs = 3 * kMapMs;
// The pattern no byte of the memory holds.
constexpr char kAbsent[] = "zzqq";

class SearchProgressTest : public WholeProgram {
 protected:
  void SetUp() override {
    WholeProgram::SetUp();
    os2::DevRegister("KESTRIN$", std::make_unique<SlowDevice>(
                                     std::make_unique<RecordingMemoryDevice>(&memory), &clock,
                                     kMapMs));
  }

  // When the search box opened first: the search's start.
  uint64_t SearchBegan() const {
    std::vector<uint64_t> times = TimesShowing("Searching...");
    return times.empty() ? 0 : times.front();
  }
  // The first time from after_ms on that the desktop was shown without the search box.
  uint64_t BoxGoneAt(uint64_t after_ms) const {
    for (const auto& shown : screen->History()) {
      if (shown.t_ms >= after_ms && shown.text.find("Searching") == std::string::npos) {
        return shown.t_ms;
      }
    }
    return 0;
  }
  // The shares the box showed, in order, each with its time.
  std::vector<std::pair<uint64_t, int>> SharesShown() const {
    std::vector<std::pair<uint64_t, int>> shares;
    for (const auto& shown : screen->History()) {
      const std::string text = "Searching... ";
      const size_t at = shown.text.find(text);
      if (at != std::string::npos && std::isdigit(shown.text[at + text.size()])) {
        shares.emplace_back(shown.t_ms, std::atoi(shown.text.c_str() + at + text.size()));
      }
    }
    return shares;
  }
};

// The two ways into a search, the find-text dialog and the repeat search: script scripts
// the one from t_ms on and answers the time of the key that starts the search.
struct Entry {
  const char* name;
  std::function<uint64_t(WholeProgram*, uint64_t)> script;
};
const Entry kEntries[] = {
    {"the find dialog",
     [](WholeProgram* p, uint64_t t_ms) {
       p->Find(t_ms, 't', kAbsent);
       return t_ms + 90;
     }},
    {"the repeat search",
     [](WholeProgram* p, uint64_t t_ms) {
       p->At(t_ms - 1, [] { std::strcpy(viewState.searchText, kAbsent); });
       p->Ctrl(t_ms, 'n');
       return t_ms;
     }},
};

TEST(SearchInputFor, EscapeCancelsOtherKeysAreDroppedTheEndStaysTheRestIsLeft) {
  const MPARAM none = MPVOID;
  const struct {
    const char* name;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
    SearchInput input;
  } rows[] = {
      {"Escape down", WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0x1B, VK_ESC),
       SearchInput::kCancel},
      {"Escape down with its character", WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY | KC_CHAR),
       MPFROM2SHORT(0x1B, VK_ESC), SearchInput::kCancel},
      {"Escape up", WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY | KC_KEYUP), MPFROM2SHORT(0, VK_ESC),
       SearchInput::kDrop},
      {"a character", WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT('x', 0), SearchInput::kDrop},
      {"the character 0x1B alone", WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT(0x1B, 0),
       SearchInput::kDrop},
      {"an arrow", WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_DOWN),
       SearchInput::kDrop},
      {"an accelerator's command", WM_COMMAND, MPFROMSHORT(IDM_ADD_100),
       MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE), SearchInput::kDrop},
      {"an accelerator's system command", WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE),
       MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE), SearchInput::kDrop},
      {"a menu's command", WM_COMMAND, MPFROMSHORT(IDM_ADD_100),
       MPFROM2SHORT(CMDSRC_MENU, FALSE), SearchInput::kLeave},
      {"a command of the program's", WM_COMMAND, MPFROMSHORT(IDM_ADD_100),
       MPFROM2SHORT(CMDSRC_OTHER, FALSE), SearchInput::kLeave},
      {"the close request", WM_CLOSE, none, none, SearchInput::kEndProgram},
      {"the quit", WM_QUIT, none, none, SearchInput::kEndProgram},
      {"a mouse button", WM_BUTTON1DOWN, none, none, SearchInput::kLeave},
      {"a message of the program's", WM_USER, none, none, SearchInput::kLeave},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SearchInputFor(row.msg, row.mp1, row.mp2), row.input) << row.name;
  }
}

TEST(SearchProgressText, TheRunningSearchsTextWithTheShare) {
  const struct {
    USHORT percent;
    const char* text;
  } rows[] = {{0, "Searching... 0%"}, {37, "Searching... 37%"}, {100, "Searching... 100%"}};
  for (const auto& row : rows) {
    CHAR text[SEARCH_PROGRESS_TEXT_SIZE];
    SearchProgressText(row.percent, text);
    EXPECT_STREQ(text, row.text);
  }
}

// Each way into a search, by its index in kEntries.
class ShareTest : public SearchProgressTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShareTest, TheShareDoneShowsFromThe300thMillisecondOnEachTimeItChanges) {
  kEntries[GetParam()].script(this, 200);
  Close(8000);
  EXPECT_EQ(Run(), 0);
  const uint64_t began = SearchBegan();
  ASSERT_NE(began, 0u);
  const auto shares = SharesShown();
  ASSERT_FALSE(shares.empty());
  EXPECT_GE(shares.front().first, began + kQuietMs) << "quiet for 300 ms";
  EXPECT_LT(shares.front().first, began + kQuietMs + kMapMs) << "shown from then on";
  for (size_t i = 1; i < shares.size(); ++i) {
    EXPECT_GT(shares[i].second, shares[i - 1].second) << "shown only when it changes";
  }
  EXPECT_GE(shares.back().second, 98);
  EXPECT_LE(shares.back().second, 100);
  EXPECT_FALSE(TimesShowing("Text not found.").empty()) << "a search run to its end flashes";
}

INSTANTIATE_TEST_SUITE_P(BothWaysIn, ShareTest, ::testing::Values(0, 1));

// When something happens during a search, after the key that starts it: while the share
// shows, or in the first 300 ms (heard once they are over).
constexpr uint64_t kAftersMs[] = {900, 100};

// A way into a search (kEntries) and a time (kAftersMs), by their indices.
class StopTest : public SearchProgressTest,
                 public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  const Entry& entry() const { return kEntries[std::get<0>(GetParam())]; }
  uint64_t after_ms() const { return kAftersMs[std::get<1>(GetParam())]; }
  // When a search that began at began_ms hears of what happened at event_ms.
  static uint64_t HeardAt(uint64_t event_ms, uint64_t began_ms) {
    return std::max(event_ms, began_ms + kQuietMs);
  }
};

TEST_P(StopTest, EscapeEndsTheSearchTheViewWhereItWasNothingFlashed) {
  GoTo(100, "1000");
  const uint64_t escape_ms = entry().script(this, 300) + after_ms();
  Key(escape_ms, VK_ESC);
  At(5000, [this] {
    EXPECT_EQ(viewState.viewAddress, 0x1000u) << "the view where it was";
    EXPECT_EQ(memory.live_mappings, 1) << "the view mapped again, and only it";
    EXPECT_EQ(memory.log.back().function, DEVFN_MAP);
    EXPECT_EQ(memory.log.back().address_in, 0x1000u);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), mainWindow.hwndFrame);
  });
  Close(6000);
  EXPECT_EQ(Run(), 0);
  const uint64_t began = SearchBegan();
  ASSERT_NE(began, 0u);
  const uint64_t heard_ms = HeardAt(escape_ms, began);
  const uint64_t gone_ms = BoxGoneAt(heard_ms);
  EXPECT_GE(gone_ms, heard_ms);
  EXPECT_LE(gone_ms, heard_ms + kStopWithinMs) << "the search ends at once";
  EXPECT_TRUE(TimesShowing("Text not found.").empty()) << "nothing flashes";
}

TEST_P(StopTest, ARequestToEndTheProgramEndsTheSearchAndThenTheProgram) {
  const uint64_t close_ms = entry().script(this, 200) + after_ms();
  Close(close_ms);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ScriptDone());
  const uint64_t began = SearchBegan();
  ASSERT_NE(began, 0u);
  EXPECT_LE(clock.NowMs(), HeardAt(close_ms, began) + kStopWithinMs)
      << "the program ended with the search";
  EXPECT_TRUE(TimesShowing("Text not found.").empty()) << "nothing flashes";
}

INSTANTIATE_TEST_SUITE_P(BothWaysInAtBothTimes, StopTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1)));

// Keys that would move the view or open a dialog, each scripted at a time.
const struct {
  const char* name;
  void (*script)(WholeProgram* p, uint64_t t_ms);
} kOtherKeys[] = {
    {"PgDn, an accelerator", [](WholeProgram* p, uint64_t t) { p->Key(t, VK_PAGEDOWN); }},
    {"Down, a character", [](WholeProgram* p, uint64_t t) { p->Key(t, VK_DOWN); }},
    {"Ctrl+A, a dialog's accelerator", [](WholeProgram* p, uint64_t t) { p->Ctrl(t, 'a'); }},
};

// A key (kOtherKeys) and a time (kAftersMs), by their indices.
class DroppedKeyTest : public SearchProgressTest,
                       public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(DroppedKeyTest, KeysTypedDuringTheSearchAreDropped) {
  GoTo(100, "1000");
  const uint64_t key_ms = kEntries[1].script(this, 300) + kAftersMs[std::get<1>(GetParam())];
  kOtherKeys[std::get<0>(GetParam())].script(this, key_ms);
  At(5000, [this] {
    EXPECT_EQ(viewState.viewAddress, 0x1000u) << "the key did not move the view";
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP, FALSE), mainWindow.hwndFrame)
        << "no dialog opened";
  });
  Close(6000);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(TimesShowing("Text not found.").empty()) << "the search ran to its end";
}

INSTANTIATE_TEST_SUITE_P(EachKeyAtBothTimes, DroppedKeyTest,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(0, 1)));

}  // namespace
}  // namespace testing_program

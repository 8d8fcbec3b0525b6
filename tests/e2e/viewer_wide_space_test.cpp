// The viewer in a real terminal over a space past 4 GB: a sparse file of 16 GB that holds
// needles at 4 GB, across 12 GB and ending at its last byte, through KESTRIN=file:. The
// address column of nine digits; the address dialog taking the last page and refusing the
// address past it; End refused at the last 4 KB; the text and hex searches over the
// default range and their repeats reaching each needle; the find dialogs' end at the
// space's last address; a scan across 4 GB; --address past 4 GB and past the space; and
// the wider window on 80 columns and on a terminal narrower than it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/kestrin/sparse_files.h"
#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::TmuxOptions;
using e2e::Viewer;

constexpr uint64_t kSpaceBytes = uint64_t{16} << 30;
constexpr uint64_t kLast = kSpaceBytes - 1;
constexpr int kDigits = 9;
constexpr char kNeedle[] = "QUANDREL";
constexpr uint64_t kNeedles[] = {0x100000000, 0x2FFFFFFFC, kSpaceBytes - 8};
constexpr char kOutOfRange[] = "Address is out of range.";

// The 16 bytes of the space from address on (a row's), the needles in their holes.
std::vector<uint8_t> SpaceBytes(uint64_t address, size_t count = 16) {
  std::vector<uint8_t> bytes(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t at = address + i;
    if (at > kLast) bytes[i] = 0xFF;
    for (uint64_t needle : kNeedles) {
      if (at >= needle && at < needle + 8) bytes[i] = static_cast<uint8_t>(kNeedle[at - needle]);
    }
  }
  return bytes;
}

// The viewer over the sparse file, written into its session's directory.
class ViewerOverWideSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = kestrin_test::SparseFilesMissing(viewer_.tmux().dir());
    if (!missing.empty()) GTEST_SKIP() << missing;
    path_ = viewer_.tmux().dir() + "/space.img";
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path_;
    ASSERT_EQ(ftruncate(fd, off_t(kSpaceBytes)), 0);
    for (uint64_t at : kNeedles) ASSERT_EQ(pwrite(fd, kNeedle, 8, off_t(at)), 8);
    close(fd);
  }

  // Starts viewer over the file with args in a terminal of options' size.
  void Start(Viewer& viewer, const std::vector<std::string>& args = {}, TmuxOptions options = {}) {
    options.environment.push_back("KESTRIN=file:" + path_);
    viewer.SetAddressDigits(kDigits);
    ASSERT_TRUE(viewer.Start(options, args)) << viewer.tmux().error();
  }
  // Types address into the address dialog and enters it.
  void GoTo(const std::string& address) {
    viewer_.tmux().SendKeys({"C-a"});
    ASSERT_TRUE(viewer_.tmux().WaitForText("Enter Starting Address in Hex:"));
    viewer_.tmux().SendText(address);
    viewer_.tmux().SendKeys({"Enter"});
  }
  // Waits until the page of viewer (by default the test's) starts at address with the
  // space's bytes.
  bool WaitForSpaceAt(uint64_t address) { return WaitForSpaceAt(viewer_, address); }
  static bool WaitForSpaceAt(const Viewer& viewer, uint64_t address) {
    return viewer.WaitForPage(address, SpaceBytes(address, 256));
  }
  // The address of the page's first row as a number; -1 when the page is not whole.
  int64_t PageAddress() const {
    const std::vector<e2e::PageRow> page = viewer_.Page();
    return page.size() == 16 ? std::strtoll(page[0].address.c_str(), nullptr, 16) : -1;
  }

  Viewer viewer_;
  std::string path_;
};

TEST_F(ViewerOverWideSpace, TheAddressDialogTakesTheLastPageAndRefusesTheAddressPastIt) {
  Start(viewer_);
  ASSERT_TRUE(WaitForSpaceAt(0)) << ScreenText(viewer_.tmux());
  EXPECT_EQ(viewer_.Page()[0].address, "000000000");
  GoTo("3FFFFFF00");
  EXPECT_TRUE(WaitForSpaceAt(0x3FFFFFF00)) << ScreenText(viewer_.tmux());
  EXPECT_EQ(viewer_.Page()[15].address, "3FFFFFFF0");
  GoTo("3FFFFFF01");
  EXPECT_TRUE(viewer_.WaitForFlash(kOutOfRange)) << ScreenText(viewer_.tmux());
  EXPECT_EQ(PageAddress(), 0x3FFFFFF00);
}

TEST_F(ViewerOverWideSpace, EndAtTheLastThousandIsRefused) {
  Start(viewer_);
  GoTo("3FFFFF000");
  ASSERT_TRUE(WaitForSpaceAt(0x3FFFFF000)) << ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"End"});
  EXPECT_TRUE(viewer_.WaitForFlash(kOutOfRange)) << ScreenText(viewer_.tmux());
  EXPECT_EQ(PageAddress(), 0x3FFFFF000);
  viewer_.tmux().SendKeys({"Home"});  // an accepted step, for contrast
  EXPECT_TRUE(WaitForSpaceAt(0x3FFFFE000));
}

TEST_F(ViewerOverWideSpace, TheSearchesOverTheDefaultRangeFindEachNeedleInTurn) {
  Start(viewer_);
  ASSERT_TRUE(WaitForSpaceAt(0));
  const struct {
    const char* find;     // the dialog's key
    const char* prompt;   // its first line
    const char* pattern;  // typed into it
    const char* repeat;   // the repeat's key
    const char* not_found;
  } searches[] = {
      {"C-t", "Enter text to search for:", kNeedle, "C-n", "Text not found."},
      {"C-h", "Enter up to 8 groups of", "51 55 41 4e 44 52 45 4c", "C-x", "Data not found."},
  };
  for (const auto& search : searches) {
    GoTo("0");
    ASSERT_TRUE(WaitForSpaceAt(0)) << search.find;
    viewer_.tmux().SendKeys({search.find});
    ASSERT_TRUE(viewer_.tmux().WaitForText(search.prompt)) << search.find;
    EXPECT_TRUE(viewer_.tmux().WaitForText("3FFFFFFFF")) << "the end the dialog offers";
    viewer_.tmux().SendText(search.pattern);
    viewer_.tmux().SendKeys({"Enter"});
    for (size_t i = 0; i < std::size(kNeedles); ++i) {
      if (i > 0) viewer_.tmux().SendKeys({search.repeat});
      EXPECT_TRUE(WaitForSpaceAt(kNeedles[i])) << search.find << " needle " << i << "\n"
                                               << ScreenText(viewer_.tmux());
    }
    viewer_.tmux().SendKeys({search.repeat});
    EXPECT_TRUE(viewer_.WaitForFlash(search.not_found)) << search.find;
    EXPECT_EQ(PageAddress(), int64_t(kNeedles[2])) << search.find;
  }
}

TEST_F(ViewerOverWideSpace, AScanCrosses4GbRowByRow) {
  Start(viewer_);
  GoTo("FFFFFFE0");
  ASSERT_TRUE(WaitForSpaceAt(0xFFFFFFE0)) << ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"C-f"});
  std::vector<int64_t> seen;
  EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
    const int64_t at = PageAddress();
    if (at >= 0 && (seen.empty() || seen.back() != at)) seen.push_back(at);
    return at >= 0x100000020;
  })) << ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"F8"});
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], seen[i - 1]) << "the scan goes forward";
    EXPECT_EQ((seen[i] - 0xFFFFFFE0) % 0x10, 0) << std::hex << seen[i] << " is a row's address";
  }
  EXPECT_TRUE(viewer_.WaitForRunItems(false, true, false)) << "the scan stopped";
  const int64_t stopped = PageAddress();
  EXPECT_TRUE(WaitForSpaceAt(uint64_t(stopped))) << ScreenText(viewer_.tmux());
}

TEST_F(ViewerOverWideSpace, TheStartAddressMayLiePast4GbAndOnePastTheSpaceStartsAt0) {
  Start(viewer_, {"--address=0x1_0000_0000"});
  EXPECT_TRUE(WaitForSpaceAt(0x100000000)) << ScreenText(viewer_.tmux());
  Viewer past;
  Start(past, {"--address=400000000"});
  EXPECT_TRUE(past.WaitForFlash(kOutOfRange)) << ScreenText(past.tmux());
  EXPECT_TRUE(WaitForSpaceAt(past, 0)) << ScreenText(past.tmux());
}

TEST_F(ViewerOverWideSpace, TheWiderWindowShowsWholeOn80ColumnsAndIsCutAtTheEdgeOfANarrower) {
  Start(viewer_, {}, {.cols = 80, .rows = 24});
  EXPECT_TRUE(WaitForSpaceAt(0)) << ScreenText(viewer_.tmux());
  EXPECT_TRUE(e2e::Find(viewer_.tmux().ScreenLines(), "▼│").found()) << "the right edge shows";
  Viewer narrow;
  Start(narrow, {}, {.cols = 70, .rows = 24});
  ASSERT_TRUE(narrow.tmux().WaitForText("000000000│00 00")) << ScreenText(narrow.tmux());
  const std::vector<std::string> lines = narrow.tmux().ScreenLines();
  EXPECT_EQ(e2e::Find(lines, "│≡").col, 0) << ScreenText(narrow.tmux());
  EXPECT_TRUE(e2e::Find(lines, "Quandrel").found());
  EXPECT_EQ(e2e::Find(lines, "│000000000│").col, 0) << "the rows cut at the right edge";
  EXPECT_FALSE(e2e::Find(lines, "▼│").found()) << ScreenText(narrow.tmux());
}

}  // namespace

// The viewer in a real terminal over a search that takes seconds on any machine: a core of
// 2,000,000 one-byte segments 64 KB apart (kestrin_test::SlowSearchCore). The search shows
// its share done in its status box; Escape ends it with the view where it was and nothing
// flashed; then the viewer takes keys as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/kestrin/core_headers.h"
#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::TmuxOptions;
using e2e::TmuxSession;
using e2e::Viewer;

using kestrin_test::kSlowSearchByte;

constexpr int kDigits = 10;  // the space ends at 1E847FFFFF
// A pattern that the space never holds: its bytes are kSlowSearchByte and the holes' FF.
constexpr char kNeverHeld[] = "01 02";

// Writes the core into path; false when it could not be written whole.
bool WriteSpacedCore(const std::string& path) {
  const std::vector<uint8_t> file = kestrin_test::SlowSearchCore();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < file.size()) {
    const ssize_t n = write(fd, file.data() + done, file.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == file.size();
}

// The share done that the status box shows ("Searching... 37%"), or -1 when no box shows
// one.
int ShownPercent(const TmuxSession& tmux) {
  static constexpr char kSearching[] = "Searching... ";
  for (const std::string& line : tmux.ScreenLines()) {
    const size_t at = line.find(kSearching);
    if (at == std::string::npos) continue;
    const size_t digits = at + sizeof kSearching - 1;
    const size_t end = line.find_first_not_of("0123456789", digits);
    if (end == digits || end - digits > 3 || end == std::string::npos || line[end] != '%') {
      continue;
    }
    return std::stoi(line.substr(digits, end - digits));
  }
  return -1;
}

// The whole of a text file.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ViewerLongSearch, ShowsItsShareDoneAndEscapeEndsItWithTheViewWhereItWas) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  const std::string core = tmux.dir() + "/spaced.core";
  ASSERT_TRUE(WriteSpacedCore(core)) << core;
  TmuxOptions options;
  options.environment = {"KESTRIN=core:" + core};
  viewer.SetAddressDigits(kDigits);
  ASSERT_TRUE(viewer.Start(options)) << tmux.error();
  std::vector<uint8_t> first_page(256, 0xFF);
  first_page[0] = kSlowSearchByte;
  ASSERT_TRUE(viewer.WaitForPage(0, first_page)) << ScreenText(tmux);

  const std::string recording = tmux.dir() + "/output.bin";
  tmux.RecordOutput(recording);
  tmux.SendKeys({"C-h"});
  ASSERT_TRUE(tmux.WaitForText("Enter up to 8 groups of"));
  tmux.SendText(kNeverHeld);
  tmux.SendKeys({"Enter"});
  // A search that ends before its share shows fails here: the source is too fast.
  int percent = -1;
  ASSERT_TRUE(tmux.WaitUntil([&] { return (percent = ShownPercent(tmux)) >= 0; }))
      << ScreenText(tmux);
  EXPECT_LE(percent, 100);

  tmux.SendKeys({"Escape"});
  EXPECT_TRUE(viewer.WaitForTextGone("Searching...")) << ScreenText(tmux);
  EXPECT_TRUE(viewer.WaitForPage(0, first_page)) << ScreenText(tmux);
  tmux.SendKeys({"Down"});
  EXPECT_TRUE(viewer.WaitForPageAt(0x10)) << ScreenText(tmux);
  tmux.RecordOutput("");
  // The step came after anything the search's end showed: a flash would be written by now.
  EXPECT_EQ(FileText(recording).find("not found"), std::string::npos);
}

}  // namespace

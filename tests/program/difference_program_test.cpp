// F6, F7 and F4 in the whole program over two core files, the second the reference
// (--against), that differ at chosen bytes: in the first MB, either side of a 4 KB edge,
// above 4 GB, and next to holes on either side. The test's own byte-by-byte comparison of
// the two images says where F6 and F7 are to land, in turn, before "No difference found.",
// and what F4's box counts; a hole of 2^48 bytes on both sides costs the scan little. Without
// a reference the three keys flash "No reference.".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/difference_scan.h"
#include "kestrin/kestrin.h"
#include "tests/kestrin/core_headers.h"
#include "ui/status_box.h"
#include "whole_program.h"

namespace {

using testing_program::WholeProgram;
using Bytes = std::vector<BYTE>;

constexpr uint64_t kMb = 0x100000;
constexpr uint64_t kFourGb = uint64_t{1} << 32;

// A machine's memory as segments by address; what none holds reads 0xFF.
using Image = std::map<uint64_t, Bytes>;

// The byte at a, as the driver reads it.
BYTE ReadAt(const Image& image, uint64_t a) {
  for (const auto& [address, bytes] : image) {
    if (a >= address && a - address < bytes.size()) return bytes[a - address];
  }
  return 0xFF;
}

// Every address at which the images read differently, in order: only addresses either
// holds can differ.
std::vector<uint64_t> Differences(const Image& a, const Image& b) {
  std::vector<uint64_t> held;
  for (const Image* image : {&a, &b}) {
    for (const auto& [address, bytes] : *image) {
      for (uint64_t i = 0; i < bytes.size(); ++i) held.push_back(address + i);
    }
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  std::vector<uint64_t> found;
  for (uint64_t p : held) {
    if (ReadAt(a, p) != ReadAt(b, p)) found.push_back(p);
  }
  return found;
}

// A core file of the image in the system's temporary directory, removed when it goes.
class CoreFile {
 public:
  explicit CoreFile(const Image& image) {
    path_ = (std::filesystem::temp_directory_path() / "quandrel-diff-XXXXXX").string();
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0) << path_;
    close(fd);
    std::vector<kestrin_test::CoreLoad> loads;
    uint64_t offset = kestrin_test::CoreHeaderBytes(image.size());
    for (const auto& [address, bytes] : image) {
      loads.push_back({address, bytes.size(), offset});
      offset += bytes.size();
    }
    std::ofstream out(path_, std::ios::binary);
    const std::vector<uint8_t> headers = kestrin_test::CoreHeaders(loads);
    out.write(reinterpret_cast<const char*>(headers.data()), std::streamsize(headers.size()));
    for (const auto& [address, bytes] : image) {
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
  }
  ~CoreFile() { unlink(path_.c_str()); }
  std::string source() const { return "core:" + path_; }

 private:
  std::string path_;
};

// A segment of size bytes counting up from seed.
Bytes Counting(uint64_t size, BYTE seed) {
  Bytes bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(seed + i * 7);
  return bytes;
}

// The machine shown: 2 MB at 0, a page at 4 MB that reads 0xFF but for its last byte, and
// 1 MB at 4 GB.
Image ShownImage() {
  Image image;
  image[0] = Counting(2 * kMb, 1);
  Bytes page(0x1000, 0xFF);
  page[0xFFF] = 0x41;
  image[4 * kMb] = page;
  image[kFourGb] = Counting(kMb, 9);
  return image;
}

// The reference: the machine shown with bytes changed in the first MB, either side of a
// 4 KB edge, at the last byte before the hole that follows 2 MB and the first after it at
// 4 GB, and above 4 GB; without the page at 4 MB, and with a page at 3 MB that reads 0xFF
// but for one byte.
Image ReferenceImage() {
  Image image = ShownImage();
  for (uint64_t a : {uint64_t{0x1234}, uint64_t{0xFFF}, uint64_t{0x1000}, 2 * kMb - 1}) {
    image[0][a] ^= 0x80;
  }
  image[kFourGb][0] ^= 0x80;
  image[kFourGb][0x10] ^= 0x80;
  image.erase(4 * kMb);
  Bytes page(0x1000, 0xFF);
  page[0x800] = 0x00;
  image[3 * kMb] = page;
  return image;
}

// An address as the 9 digits of the space's address column.
std::string Digits9(uint64_t a) {
  char text[24];
  std::snprintf(text, sizeof text, "%09llX", static_cast<unsigned long long>(a));
  return text;
}

class DifferenceProgram : public WholeProgram {
 protected:
  void SetUp() override { StartPlatform(800, 480, false); }
  int DesktopWidthPx() const override { return 800; }

  // Installs the driver over the machine shown, against the reference when one is given.
  void Install(const CoreFile& shown, const CoreFile* reference) {
    std::string why;
    const std::string against = reference ? reference->source() : "";
    ASSERT_TRUE(kestrin::InstallWith(shown.source().c_str(), nullptr, nullptr, &why,
                                     reference ? against.c_str() : nullptr))
        << why;
  }
};

TEST_F(DifferenceProgram, F6AndF7VisitEveryDifferenceInTurnAndF4CountsThem) {
  const Image shown = ShownImage();
  const Image reference = ReferenceImage();
  const std::vector<uint64_t> expected = Differences(shown, reference);
  ASSERT_EQ(expected.size(), 8u);
  const CoreFile shownFile(shown);
  const CoreFile referenceFile(reference);
  Install(shownFile, &referenceFile);

  std::vector<uint64_t> forward, backward;
  uint64_t t = 300;
  for (size_t i = 0; i <= expected.size(); ++i, t += 200) {
    Key(t, VK_F6);
    At(t + 100, [&] { forward.push_back(viewState.viewAddress); });
  }
  const uint64_t forwardEndMs = t;
  t += 1500;
  for (size_t i = 0; i < expected.size(); ++i, t += 200) {
    Key(t, VK_F7);
    At(t + 100, [&] { backward.push_back(viewState.viewAddress); });
  }
  const uint64_t backwardEndMs = t;
  At(t, [&] { EXPECT_EQ(RunStateName(), "live"); });
  t += 1500;
  Key(t, VK_F4);
  const uint64_t summaryMs = t;
  Key(t + 300, VK_NEWLINE);
  Close(t + 600);
  EXPECT_EQ(Run(), 0);

  std::vector<uint64_t> wantForward = expected;
  wantForward.push_back(expected.back());  // the last press finds none left
  EXPECT_EQ(forward, wantForward);
  EXPECT_TRUE(Showed(STATUS_NO_DIFFERENCE, forwardEndMs - 200, forwardEndMs + 1000));
  std::vector<uint64_t> wantBackward(expected.rbegin() + 1, expected.rend());
  wantBackward.push_back(expected.front());  // the first has none below it
  EXPECT_EQ(backward, wantBackward);
  EXPECT_TRUE(Showed(STATUS_NO_DIFFERENCE, backwardEndMs - 200, backwardEndMs + 1000));

  std::set<uint64_t> pages;
  for (uint64_t a : expected) pages.insert(a / 0x1000);
  for (const std::string& line :
       {"Differing bytes: " + std::to_string(expected.size()),
        "Differing 4 KB pages: " + std::to_string(pages.size()),
        "First: " + Digits9(expected.front()), "Last: " + Digits9(expected.back())}) {
    EXPECT_TRUE(Showed(line, summaryMs, summaryMs + 300)) << line;
  }
}

// A space past 2^48 that both sides hold only a page of at either end: the hole between
// them, unheld alike, is passed over both ways without being read chunk by chunk (which
// would take 2^32 chunks).
TEST_F(DifferenceProgram, AHoleOfTwoTo48BytesOnBothSidesIsPassedOverBothWays) {
  constexpr uint64_t kFar = uint64_t{1} << 48;
  Image shown;
  shown[0] = Counting(0x1000, 3);
  shown[kFar] = Counting(0x1000, 5);
  Image reference = shown;
  reference[0][0x10] ^= 1;
  reference[kFar][0x20] ^= 1;
  const CoreFile shownFile(shown);
  const CoreFile referenceFile(reference);
  Install(shownFile, &referenceFile);
  ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
  const PhysAddr last = QueryLastAddress();
  ASSERT_GE(last, kFar + 0xFFF);
  PhysAddr found = 0;
  EXPECT_EQ(FindDifference(0x11, last, SearchDirection::Forward, nullptr, &found),
            SearchOutcome::Found);
  EXPECT_EQ(found, kFar + 0x20);
  EXPECT_EQ(FindDifference(0, kFar + 0x1F, SearchDirection::Backward, nullptr, &found),
            SearchOutcome::Found);
  EXPECT_EQ(found, 0x10u);
  DifferenceSummary summary = {};
  EXPECT_EQ(SummariseDifferences(0, last, nullptr, &summary), SearchOutcome::Found);
  EXPECT_EQ(summary.bytes, 2u);
  EXPECT_EQ(summary.pages, 2u);
  CloseMemoryDevice();
}

TEST_F(DifferenceProgram, WithoutAReferenceEachKeyFlashesNoReference) {
  const CoreFile shownFile(ShownImage());
  Install(shownFile, nullptr);
  Key(300, VK_F6);
  Key(1600, VK_F7);
  Key(2900, VK_F4);
  At(4200, [&] { EXPECT_EQ(viewState.viewAddress, 0u); });
  Close(4300);
  EXPECT_EQ(Run(), 0);
  for (uint64_t at : {300, 1600, 2900}) {
    EXPECT_TRUE(Showed(STATUS_NO_REFERENCE, at, at + 900)) << at;
  }
  EXPECT_TRUE(TimesShowing(STATUS_NO_DIFFERENCE).empty());
}

}  // namespace

// The whole program over the real driver with a reference: two synthetic machines that
// differ at chosen bytes (in the first MB, across a 4 KB boundary, above 4 GB, next to
// holes on either side), each byte in view drawn as differing exactly where the test's own
// comparison of the two says, in the physical and the linear view; the reference in the
// title; F5 over a file and over the simulated PC (its file made in the snapshots'
// directory, its progress in the status box, the reference set after), and a snapshot
// whose directory cannot be made, which flashes and keeps the reference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <os2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/reference_view.h"
#include "kestrin/kestrin.h"
#include "tests/kestrin/core_headers.h"
#include "tests/kestrin/page_tables.h"
#include "ui/snapshot_command.h"
#include "ui/status_box.h"
#include "scoped_variable.h"
#include "whole_program.h"

namespace testing_program {
namespace {

constexpr uint64_t kFourGb = uint64_t{1} << 32;

// A directory of its own under the system's temporary directory, removed with its files.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-ref-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(path_.empty());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A machine's memory: runs of bytes at physical addresses, holes (reading 0xFF) between
// and after them.
class Machine {
 public:
  // Adds a run of count bytes at address, each (i * 7 + seed) mod 251, never 0xFF.
  void Run(uint64_t address, uint64_t count, unsigned seed) {
    std::vector<BYTE>& bytes = runs_[address];
    bytes.resize(count);
    for (uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>((i * 7 + seed) % 251);
  }
  // The byte at address, as the driver reads it.
  BYTE At(uint64_t address) const {
    for (const auto& [start, bytes] : runs_) {
      if (address >= start && address - start < bytes.size()) return bytes[address - start];
    }
    return 0xFF;
  }
  // Sets the byte at address, inside a run.
  void Set(uint64_t address, BYTE value) {
    for (auto& [start, bytes] : runs_) {
      if (address >= start && address - start < bytes.size()) bytes[address - start] = value;
    }
  }
  // Writes the machine as an ELF core whose loads are the runs, a page apart in the file.
  void WriteCore(const std::string& path) const {
    std::vector<kestrin_test::CoreLoad> loads;
    uint64_t offset = 0x1000;
    for (const auto& [start, bytes] : runs_) {
      loads.push_back({start, bytes.size(), offset});
      offset = (offset + bytes.size() + 0x1FFF) & ~uint64_t{0xFFF};
    }
    std::vector<BYTE> headers = kestrin_test::CoreHeaders(loads);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, headers.data(), headers.size(), 0), ssize_t(headers.size()));
    size_t i = 0;
    for (const auto& [start, bytes] : runs_) {
      const off_t at = static_cast<off_t>(loads[i++].offset);
      EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    }
    close(fd);
  }
  // Writes the run at 0 as a raw image (physical address = file offset).
  void WriteRaw(const std::string& path) const {
    const std::vector<BYTE>& bytes = runs_.at(0);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  std::vector<BYTE>* First() { return &runs_.at(0); }

 private:
  std::map<uint64_t, std::vector<BYTE>> runs_;
};

// Writes value at offset of the file at path, as a machine writing its RAM file would.
void Poke(const std::string& path, uint64_t offset, BYTE value) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}

TEST(SnapshotEnd, OnlyADoneSnapshotIsTheReferenceAndTheProgramsEndOutranksIt) {
  const struct {
    USHORT rc;
    USHORT state;
    bool endAsked;
    SnapshotEnd end;
  } rows[] = {
      {NO_ERROR, SNAPSHOT_DONE, false, SnapshotEnd::kDone},
      {NO_ERROR, SNAPSHOT_DONE, true, SnapshotEnd::kEndProgram},
      {NO_ERROR, SNAPSHOT_RUNNING, true, SnapshotEnd::kEndProgram},
      {ERROR_WRITE_FAULT, SNAPSHOT_FAILED, false, SnapshotEnd::kFailed},
      {ERROR_WRITE_FAULT, SNAPSHOT_FAILED, true, SnapshotEnd::kEndProgram},
      {NO_ERROR, SNAPSHOT_FAILED, false, SnapshotEnd::kFailed},
      {NO_ERROR, SNAPSHOT_NONE, false, SnapshotEnd::kFailed},
      {ERROR_BAD_COMMAND, SNAPSHOT_NONE, false, SnapshotEnd::kFailed},
      {ERROR_WRITE_FAULT, SNAPSHOT_DONE, false, SnapshotEnd::kFailed},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SnapshotEndFor(row.rc, row.state, row.endAsked), row.end)
        << "rc " << row.rc << " state " << row.state << " end asked " << row.endAsked;
  }
}

TEST(SnapshotEnd, TheProgressTextNamesTheShare) {
  const struct {
    USHORT percent;
    const char* text;
  } rows[] = {{0, "Saving... 0%"}, {42, "Saving... 42%"}, {100, "Saving... 100%"}};
  for (const auto& row : rows) {
    CHAR text[SNAPSHOT_PROGRESS_TEXT_SIZE] = {};
    SnapshotProgressText(row.percent, text);
    EXPECT_STREQ(text, row.text);
  }
}

class ReferenceProgram : public WholeProgram {
 protected:
  void SetUp() override { StartPlatform(640, 480, false); }

  // Installs the driver over source, compared with against (null: none), its snapshots
  // into snapshots, the CPU given by cr3 and paging (null: none).
  void Install(const std::string& source, const char* against, const std::string& snapshots,
               const char* cr3 = nullptr, const char* paging = nullptr) {
    std::string why;
    ASSERT_TRUE(kestrin::InstallWith(source.c_str(), cr3, paging, &why, against, snapshots))
        << why;
  }

  // The attribute of page position p on the last desktop, when its three cells agree
  // (0 otherwise).
  BYTE ShownAttribute(int p) const {
    int col = 0;
    int row = 0;
    TopLeftCell(DesktopRect(mainWindow.hwndClient), &col, &row);
    const screens::CellGrid& shown = headless->last();
    const int r = row + p / 16, j = p % 16;
    const uint8_t high = shown.at(col + pageLayout.hexCol + 3 * j, r).attr;
    const uint8_t low = shown.at(col + pageLayout.hexCol + 3 * j + 1, r).attr;
    const uint8_t character = shown.at(col + pageLayout.charCol + j, r).attr;
    return high == low && low == character ? character : 0;
  }
  // The positions the last desktop shows with attribute; fails for a position shown with
  // none of the page's four.
  std::vector<int> Showing(BYTE attribute) const {
    std::vector<int> shown;
    for (int p = 0; p < PAGE_BYTES; ++p) {
      const BYTE a = ShownAttribute(p);
      EXPECT_TRUE(a == PAGE_ATTRIBUTE || a == MARK_ATTRIBUTE || a == DIFF_ATTRIBUTE ||
                  a == DIFF_MARK_ATTRIBUTE)
          << "position " << p << " attribute " << int(a);
      if (a == attribute) shown.push_back(p);
    }
    return shown;
  }
  // The frame's title.
  static std::string FrameTitle() {
    CHAR text[128] = {};
    WinQueryWindowText(mainWindow.hwndFrame, sizeof text, text);
    return text;
  }
  // The shares "Saving... N%" that the desktops showed, in order, each once.
  std::vector<int> SavingShares() const {
    std::vector<int> shares;
    const std::string lead = std::string(STATUS_SAVING) + " ";
    for (const auto& shown : screen->History()) {
      const size_t at = shown.text.find(lead);
      if (at == std::string::npos) continue;
      const char* digits = shown.text.c_str() + at + lead.size();
      if (*digits < '0' || *digits > '9') continue;
      const int percent = std::atoi(digits);
      if (shares.empty() || shares.back() != percent) shares.push_back(percent);
    }
    return shares;
  }

  ScratchDir dir;
  ScopedVariable marks_{"QUANDREL_MARKS", nullptr};
};

// True when title is lead and then a snapshot's time, "15:42:07".
bool NamesASnapshot(const std::string& title, const std::string& lead) {
  if (title.size() != lead.size() + 8 || title.compare(0, lead.size(), lead) != 0) return false;
  for (size_t i = 0; i < 8; ++i) {
    const char c = title[lead.size() + i];
    if (i % 3 == 2 ? c != ':' : c < '0' || c > '9') return false;
  }
  return true;
}

// The positions of a view at address (physical) whose bytes differ between now and then.
std::vector<int> Differing(const Machine& now, const Machine& then, uint64_t address) {
  std::vector<int> positions;
  for (int p = 0; p < PAGE_BYTES; ++p) {
    if (now.At(address + p) != then.At(address + p)) positions.push_back(p);
  }
  return positions;
}

TEST_F(ReferenceProgram, EveryByteInViewThatDiffersIsDrawnSoInThePhysicalView) {
  // Now: the first MB and a little more, and 8 KB at 4 GB. Then: its first run a page
  // shorter (a hole next to bytes now), a page more below 4 GB (bytes next to a hole now),
  // and bytes changed in the first MB, across a 4 KB boundary and above 4 GB.
  Machine now;
  now.Run(0, 0x110000, 0);
  now.Run(kFourGb, 0x2000, 3);
  Machine then;
  then.Run(0, 0x10F000, 0);
  then.Run(kFourGb - 0x1000, 0x3000, 0);
  for (uint64_t a = kFourGb; a < kFourGb + 0x2000; ++a) then.Set(a, now.At(a));
  for (uint64_t a : {uint64_t{0x412}, uint64_t{0xFFF}, uint64_t{0x1000}, kFourGb + 0x810}) {
    then.Set(a, static_cast<BYTE>(now.At(a) ^ 0x40));
  }
  now.WriteCore(dir.Path("now.core"));
  then.WriteCore(dir.Path("then.core"));
  Install("core:" + dir.Path("now.core"), ("core:" + dir.Path("then.core")).c_str(), "");

  const uint64_t views[] = {0x400, 0xF80, 0x10EF80, kFourGb - 0x80, kFourGb + 0x780};
  uint64_t t = 100;
  for (uint64_t view : views) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(view));
    GoTo(t, hex);
    At(t + 300, [&, view] {
      ASSERT_EQ(viewState.viewAddress, view);
      const std::vector<int> expected = Differing(now, then, view);
      EXPECT_FALSE(expected.empty()) << std::hex << view;
      EXPECT_EQ(Showing(DIFF_ATTRIBUTE), expected) << std::hex << view;
    });
    t += 500;
  }
  At(t, [] { EXPECT_EQ(FrameTitle(), "Quandrel - core:now.core - against core:then.core"); });
  Close(t + 100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, WithoutAReferenceNothingIsDrawnAsDiffering) {
  Machine now;
  now.Run(0, 0x20000, 0);
  now.WriteRaw(dir.Path("now.img"));
  Install("file:" + dir.Path("now.img"), nullptr, "");
  At(300, [&] {
    EXPECT_EQ(referenceView.info.set, 0);
    EXPECT_EQ(Showing(PAGE_ATTRIBUTE).size(), size_t{PAGE_BYTES});
    EXPECT_EQ(FrameTitle(), "Quandrel - file:now.img");
  });
  Close(400);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, TheLinearViewComparesThePhysicalBytesBehindEachLinearByte) {
  // 32-bit paging: linear 0x400000 on physical 0x3000, 0x401000 on 0x1000, 0x402000 absent.
  Machine now;
  now.Run(0, 0x20000, 0);
  kestrin_test::PageTables tables(kestrin::PagingMode::k32, 0x10000, 0x11000, false);
  tables.Map(0x400000, 0x3000, kestrin_test::kKb4);
  tables.Map(0x401000, 0x1000, kestrin_test::kKb4);
  tables.WriteInto(now.First());
  Machine then = now;
  for (uint64_t a : {uint64_t{0x3FF0}, uint64_t{0x1005}, uint64_t{0x1F90}}) {
    then.Set(a, static_cast<BYTE>(now.At(a) ^ 0x40));
  }
  now.WriteRaw(dir.Path("now.img"));
  then.WriteRaw(dir.Path("then.img"));
  Install("file:" + dir.Path("now.img"), ("file:" + dir.Path("then.img")).c_str(), "", "10000",
          "32");
  // The physical byte behind each position of a linear view, 0xFFFF... where absent.
  auto physical = [](uint64_t linear) -> uint64_t {
    if (linear >= 0x400000 && linear < 0x401000) return 0x3000 + (linear - 0x400000);
    if (linear >= 0x401000 && linear < 0x402000) return 0x1000 + (linear - 0x401000);
    return ~uint64_t{0};
  };
  GoTo(100, "3F80");
  Ctrl(500, 'l');  // the linear view at the lowest linear address of 0x3F80: 0x400F80
  At(800, [&] {
    ASSERT_EQ(viewState.linear, 1);
    ASSERT_EQ(viewState.viewAddress, 0x400F80u);
  });
  GoTo(900, "401F80");
  const uint64_t views[] = {0x400F80, 0x401F80};
  for (size_t i = 0; i < 2; ++i) {
    At(800 + 500 * i, [&, i] {
      const uint64_t view = views[i];
      ASSERT_EQ(viewState.viewAddress, view);
      std::vector<int> expected;
      for (int p = 0; p < PAGE_BYTES; ++p) {
        const uint64_t phys = physical(view + p);
        if (phys != ~uint64_t{0} && now.At(phys) != then.At(phys)) expected.push_back(p);
      }
      EXPECT_EQ(expected.size(), i == 0 ? 2u : 1u) << "the test's own comparison";
      EXPECT_EQ(Showing(DIFF_ATTRIBUTE), expected) << std::hex << view;
    });
  }
  Close(1500);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, F5SavesTheFileShowsItsProgressAndMakesItTheReference) {
  // 40 MB: three steps of the driver's 16 MB.
  Machine now;
  now.Run(0, 40 << 20, 0);
  now.WriteRaw(dir.Path("now.img"));
  Install("file:" + dir.Path("now.img"), nullptr, dir.Path("snapshots"));
  Key(200, VK_F5);
  At(500, [&] {
    EXPECT_EQ(referenceView.info.set, 1);
    EXPECT_TRUE(NamesASnapshot(FrameTitle(), "Quandrel - file:now.img - against "))
        << FrameTitle();
    EXPECT_EQ(Showing(PAGE_ATTRIBUTE).size(), size_t{PAGE_BYTES}) << "nothing differs yet";
    EXPECT_EQ(RunStateName(), "live");
    // One new file in the new directory, of the owner's alone.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("snapshots"))) {
      files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("now.img-", 0), 0u) << files[0];
    EXPECT_EQ(files[0].extension(), ".core");
    struct stat st = {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Poke(dir.Path("now.img"), 0x23, 0x99);  // the machine moves on
  });
  At(800, [&] { EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{0x23}); });
  Close(900);
  EXPECT_EQ(Run(), 0);
  const std::vector<int> shares = SavingShares();
  ASSERT_GE(shares.size(), 2u) << "the box showed how far the snapshot was";
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_LT(shares.back(), 100);
}

TEST_F(ReferenceProgram, F5OverTheSimulatedPcMarksTheTicksThatChangeAndDifferAtOnce) {
  ScopedVariable marks("QUANDREL_MARKS", "1");
  Install("sim", nullptr, dir.Path("snapshots"));
  GoTo(100, "460");
  Key(400, VK_F5);
  At(500, [&] {
    EXPECT_TRUE(NamesASnapshot(FrameTitle(), "Quandrel - against ")) << FrameTitle();
  });
  // The BIOS tick count at 0x46C runs at 18.2 Hz: changed within a second, and by then
  // no longer the snapshot's.
  At(1460, [&] {
    const std::vector<int> both = Showing(DIFF_MARK_ATTRIBUTE);
    EXPECT_FALSE(both.empty());
    for (int p : both) EXPECT_TRUE(p >= 0xC && p < 0x10) << "position " << p;
  });
  Close(1500);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, OnlyF5WithoutShiftCtrlOrAltTakesASnapshot) {
  Install("sim", nullptr, dir.Path("snapshots"));
  Key(100, VK_F5, KC_ALT);  // the system menu's
  Key(200, VK_ESC);
  Key(300, VK_F5, KC_SHIFT);
  Key(400, VK_F5, KC_CTRL);
  At(600, [&] {
    EXPECT_EQ(referenceView.info.set, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("snapshots")));
  });
  Key(700, VK_F5);
  At(900, [&] { EXPECT_EQ(referenceView.info.set, 1); });
  Close(1000);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, F5OnAFrozenViewKeepsThePageUntilItIsUnfrozen) {
  Machine now;
  now.Run(0, 0x20000, 0);
  now.WriteRaw(dir.Path("now.img"));
  Install("file:" + dir.Path("now.img"), nullptr, dir.Path("snapshots"));
  Key(100, VK_F9);
  At(150, [&] { Poke(dir.Path("now.img"), 0x40, 0xEE); });
  Key(200, VK_F5);
  At(600, [&] {
    EXPECT_EQ(RunStateName(), "frozen");
    EXPECT_EQ(referenceView.info.set, 1);
    EXPECT_NE(FrameTitle().find(" - against "), std::string::npos) << FrameTitle();
    EXPECT_EQ(Showing(PAGE_ATTRIBUTE).size(), size_t{PAGE_BYTES}) << "the frozen page";
    Poke(dir.Path("now.img"), 0x41, 0xEE);
  });
  Key(700, VK_F10);
  At(1000, [&] {
    EXPECT_EQ(RunStateName(), "live");
    EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{0x41}) << "0x40 was saved as it is now";
  });
  Close(1100);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ReferenceProgram, ASnapshotThatCannotBeMadeFlashesAndKeepsTheReference) {
  Machine now;
  now.Run(0, 0x20000, 0);
  Machine then = now;
  then.Set(0x10, 0x77);
  now.WriteRaw(dir.Path("now.img"));
  then.WriteRaw(dir.Path("then.img"));
  // Its directory would lie inside a regular file.
  Install("file:" + dir.Path("now.img"), ("file:" + dir.Path("then.img")).c_str(),
          dir.Path("now.img") + "/snapshots");
  Key(200, VK_F5);
  At(1500, [&] {
    EXPECT_EQ(Text().find(STATUS_SNAPSHOT_FAILED), std::string::npos) << "the flash is over";
    EXPECT_EQ(std::string(referenceView.info.name), "file:then.img");
    EXPECT_EQ(FrameTitle(), "Quandrel - file:now.img - against file:then.img");
    EXPECT_EQ(Showing(DIFF_ATTRIBUTE), std::vector<int>{0x10});
    EXPECT_EQ(RunStateName(), "live");
  });
  Close(1600);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(TimesShowing("Saving").empty());
  const std::vector<uint64_t> flashed = TimesShowing(STATUS_SNAPSHOT_FAILED);
  ASSERT_FALSE(flashed.empty());
  EXPECT_GE(flashed.front(), 200u);
  EXPECT_LT(flashed.back(), 200u + STATUS_FLASH_MS) << "one flash";
}

}  // namespace
}  // namespace testing_program

// Kernel services: the device table, the selector table, the clock and the environment;
// and the platform's lines for standard error.
#include <gtest/gtest.h>
#include <os2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os2/boot/platform.h"
#include "os2/doscalls/clock.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"
#include "tests/terminal_owning_screen.h"

namespace {

// A device that records the requests it receives.
class RecordingDevice : public os2::CharDevice {
 public:
  // The packets are kept as the raw pointers the driver was handed, so a test can compare them
  // with the addresses of its own variables. Nothing they point to is copied.
  struct Request {
    USHORT category, function;
    void* parms;
    void* data;
  };
  // The log and both counters belong to the test. The device itself is given away to DevRegister
  // in a unique_ptr, so the test reads what happened through its own variables and must keep them
  // alive while the device may be called.
  std::vector<Request>* log;
  int* opens;
  int* closes;
  RecordingDevice(std::vector<Request>* l, int* o, int* c) : log(l), opens(o), closes(c) {}
  USHORT Open() override {
    ++*opens;
    return NO_ERROR;
  }
  USHORT IOCtl(USHORT category, USHORT function, void* parms, void* data) override {
    log->push_back({category, function, parms, data});
    // The request is logged before this choice, so a refused one is recorded too. Function 0x99 is
    // refused so that a test can see the driver's own error code come back through DosDevIOCtl.
    return function == 0x99 ? ERROR_BAD_COMMAND : NO_ERROR;
  }
  void Close() override { ++*closes; }
};

// Holes given as runs [begin, end) of addresses; remembers what it was last asked.
class RunHoles : public os2::SelHoles {
 public:
  struct Run {
    uint64_t begin, end;
  };
  explicit RunHoles(std::vector<Run> runs) : runs_(std::move(runs)) {}
  // The first run that contains the address answers with the distance to its end, cut to length.
  // With the run [0x10100, 0x10200), address 0x10180 and length 0x10 give 0x10, and address
  // 0x101FF with length 5 gives 1. The minimum is taken in 64 bits because a run may reach to 1 <<
  // 40; after it the value fits a ULONG.
  ULONG UnheldRun(uint64_t address, ULONG length) const override {
    // Recorded before the search, so a question that falls in no run is remembered as well.
    asked = {address, length};
    for (const Run& r : runs_) {
      if (address >= r.begin && address < r.end) {
        return static_cast<ULONG>(std::min<uint64_t>(r.end - address, length));
      }
    }
    return 0;
  }
  // Here end holds the length asked for, not an end address. It is mutable because UnheldRun is
  // const.
  mutable Run asked = {0, 0};

 private:
  std::vector<Run> runs_;
};

class DosCallsTest : public ::testing::Test {
 protected:
  // No screen is passed, and the clock is a member of the fixture, so it is still alive when
  // TearDown stops the platform.
  void SetUp() override { os2::PlatformStart(&clock, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  os2::VirtualClock clock;
};

// Only the name varies between the tests. The action DosOpen reports is dropped, and its return
// code is passed through.
USHORT OpenDevice(const char* name, HFILE* handle) {
  USHORT action = 0;
  return DosOpen(name, handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
}

TEST_F(DosCallsTest, OpenOfAnUnregisteredDeviceFails) {
  HFILE handle = 0;
  EXPECT_EQ(OpenDevice("KESTRIN$", &handle), ERROR_FILE_NOT_FOUND);
}

TEST_F(DosCallsTest, RequestsReachTheDriverWithTheirPacketsInOrder) {
  std::vector<RecordingDevice::Request> log;
  int opens = 0, closes = 0;
  os2::DevRegister("KESTRIN$", std::make_unique<RecordingDevice>(&log, &opens, &closes));
  HFILE handle = 0;
  ASSERT_EQ(OpenDevice("KESTRIN$", &handle), NO_ERROR);
  EXPECT_EQ(opens, 1);
  ULONG address = 0x1234;
  FARPTR ptr = 0;
  // DosDevIOCtl takes the data packet first, then the parameters, the function and the category,
  // which is the reverse of the order of IOCtl. Swapping the first two arguments would show up in
  // the checks of log[0] below.
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, 0x40, 0x80, handle), NO_ERROR);
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, 0x99, 0x80, handle), ERROR_BAD_COMMAND);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].category, 0x80);
  EXPECT_EQ(log[0].function, 0x40);
  EXPECT_EQ(log[0].parms, &address);
  EXPECT_EQ(log[0].data, &ptr);
  EXPECT_EQ(DosClose(handle), NO_ERROR);
  EXPECT_EQ(closes, 1);
  // The closed handle is refused for requests and for a second close alike.
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, 0x40, 0x80, handle), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(handle), ERROR_INVALID_HANDLE);
}

TEST_F(DosCallsTest, DeviceNamesIgnoreCaseAndTheDevPrefix) {
  std::vector<RecordingDevice::Request> log;
  int opens = 0, closes = 0;
  os2::DevRegister("KESTRIN$", std::make_unique<RecordingDevice>(&log, &opens, &closes));
  HFILE handle = 0;
  EXPECT_EQ(OpenDevice("kestrin$", &handle), NO_ERROR);
  EXPECT_EQ(OpenDevice("\\DEV\\KESTRIN$", &handle), NO_ERROR);
  // The dollar sign is part of the name, so leaving it out names a different device.
  EXPECT_EQ(OpenDevice("KESTRIN", &handle), ERROR_FILE_NOT_FOUND);
}

TEST_F(DosCallsTest, SleepAdvancesVirtualTimeAtOnce) {
  EXPECT_EQ(clock.NowMs(), 0u);
  // The sleep goes to the virtual clock given to PlatformStart, so the test doesn't wait a real
  // second.
  DosSleep(1000);
  EXPECT_EQ(clock.NowMs(), 1000u);
}

TEST_F(DosCallsTest, ScanEnvFindsAVariableEvenWhenEmptyOrSaysItIsNotThere) {
  setenv("QUANDREL_TEST_VARIABLE", "a value", 1);
  PSZ value = nullptr;
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), NO_ERROR);
  EXPECT_STREQ(value, "a value");
  // A variable that is set but empty must still be found; only an unset one gives
  // ERROR_ENVVAR_NOT_FOUND.
  setenv("QUANDREL_TEST_VARIABLE", "", 1);
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), NO_ERROR);
  EXPECT_STREQ(value, "");
  unsetenv("QUANDREL_TEST_VARIABLE");
  // Cleared so that the pointer from the lookup before can't be mistaken for a result of the
  // failing one.
  value = nullptr;
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(DosScanEnv(nullptr, &value), ERROR_INVALID_PARAMETER);
}

TEST_F(DosCallsTest, FarPointersResolveWithinTheLimitOnly) {
  std::vector<BYTE> memory(0x10000, 0xAB);
  // The limit is the last valid offset, not a size: 0xFFFF covers all 0x10000 bytes.
  SEL sel = os2::SelAlloc(memory.data(), 0xFFFF);
  ASSERT_NE(sel, 0);
  // A range resolves when offset + length is at most limit + 1. 0xFF00 + 256 is exactly 0x10000
  // and fits, while 0xFF01 + 256 is one byte too many. A length of 0 inside the limit resolves as
  // well.
  struct Case {
    USHORT offset;
    ULONG length;
    bool resolves;
  } cases[] = {
      {0, 256, true},       {0, 0x10000, true},  {0, 0x10001, false},
      {0xFF00, 256, true},  {0xFF01, 256, false}, {0xFFFF, 1, true},
      {0xFFFF, 2, false},   {0x0010, 0, true},
  };
  for (const Case& c : cases) {
    const BYTE* p = ResolveFarPtr(MAKEP(sel, c.offset), c.length);
    EXPECT_EQ(p != nullptr, c.resolves) << "offset " << c.offset << " length " << c.length;
    if (p) {
      EXPECT_EQ(p, memory.data() + c.offset);
    }
  }
}

TEST_F(DosCallsTest, AReleasedSelectorResolvesToNothingAndIsNotReusedAtOnce) {
  std::vector<BYTE> a(0x10000), b(0x10000);
  SEL first = os2::SelAlloc(a.data(), 0xFFFF);
  ASSERT_TRUE(os2::SelFree(first));
  EXPECT_EQ(ResolveFarPtr(MAKEP(first, 0), 1), nullptr);
  EXPECT_FALSE(os2::SelFree(first));
  // Allocated straight after the release. Were the number handed out again here, the old far
  // pointer would silently reach the memory of b.
  SEL second = os2::SelAlloc(b.data(), 0xFFFF);
  EXPECT_NE(second, first);
  EXPECT_EQ(ResolveFarPtr(MAKEP(first, 0), 1), nullptr);
  EXPECT_EQ(ResolveFarPtr(MAKEP(second, 0), 1), b.data());
  EXPECT_EQ(ResolveFarPtr(MAKEP(0, 0), 1), nullptr);
}

TEST_F(DosCallsTest, SelectorsCanBePointedAtNewMemory) {
  std::vector<BYTE> a(16), b(16);
  SEL sel = os2::SelAlloc(a.data(), 15);
  // The selector keeps its number, so a far pointer made from it now leads into b at the same
  // offset.
  ASSERT_TRUE(os2::SelSetBase(sel, b.data()));
  EXPECT_EQ(ResolveFarPtr(MAKEP(sel, 4), 4), b.data() + 4);
}

using testing_support::TerminalOwningScreen;

TEST(PlatformErrorLines, ShowEveryByteOutsidePrintableAsciiAsAQuestionMark) {
  struct Row {
    const char* name;
    std::string line;
    std::string written;
  };
  const Row kRows[] = {
      {"plain text", "KESTRIN: cannot open /tmp/a b: No such file or directory",
       "KESTRIN: cannot open /tmp/a b: No such file or directory"},
      {"space and tilde, the ends of the range", " ~", " ~"},
      {"a title sequence", "screen '\033]0;x\007'", "screen '?]0;x?'"},
      {"line ends", "one\r\ntwo", "one??two"},
      {"tab and delete", "a\tb\x7f", "a?b?"},
      {"a C1 introducer", "\x9b" "31m", "?31m"},
      {"UTF-8", "caf\xc3\xa9", "caf??"},
      {"nothing", "", ""},
  };
  os2::VirtualClock clock;
  TerminalOwningScreen owner;
  for (const Row& row : kRows) {
    // Each line is reported twice: without a screen it must appear at once, and with a screen that
    // owns the terminal it must stay back until PlatformStop. The casts give both list elements
    // one type, which the loop needs.
    for (screens::Screen* screen : {static_cast<screens::Screen*>(nullptr),
                                    static_cast<screens::Screen*>(&owner)}) {
      const char* when = screen ? "kept, then flushed" : "at once";
      os2::PlatformStart(&clock, screen);
      ::testing::internal::CaptureStderr();
      os2::PlatformReportError(row.line);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), screen ? "" : row.written + "\n")
          << row.name << ", " << when;
      ::testing::internal::CaptureStderr();
      os2::PlatformStop();
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), screen ? row.written + "\n" : "")
          << row.name << ", " << when;
    }
  }
}

TEST(PlatformErrorLines, KeptLinesAreBoundedInNumberAndLength) {
  struct Row {
    const char* name;
    int lines;
    size_t bytes;  // of each line reported
    int written;   // lines flushed of the reported ones
    size_t written_bytes;
    // The count covers what was reported beyond the kept lines: 33 reported and 32 kept gives 1,
    // 100 reported gives 68. The wording changes between one line and several.
    const char* dropped;  // the last line flushed, or "" for none
  };
  const Row kRows[] = {
      {"as many as are kept, as long as is kept", 32, 200, 32, 200, ""},
      {"one more", 33, 10, 32, 10, "1 more line dropped"},
      {"a longer line is cut", 1, 201, 1, 200, ""},
      {"a stream of long lines", 100, 100000, 32, 200, "68 more lines dropped"},
  };
  os2::VirtualClock clock;
  TerminalOwningScreen owner;
  for (const Row& row : kRows) {
    os2::PlatformStart(&clock, &owner);
    std::vector<std::string> expected;
    for (int i = 0; i < row.lines; ++i) {
      // The index in front makes the lines differ, so a wrong choice of kept lines is noticed. The
      // resize brings the line back to the exact length: for i = 12 and 10 bytes, "12" and ten x
      // become "12xxxxxxxx".
      std::string line = std::to_string(i) + std::string(row.bytes, 'x');
      line.resize(row.bytes);
      os2::PlatformReportError(line);
      // The first lines reported are the ones kept, each cut to written_bytes; later ones are only
      // counted.
      if (i < row.written) expected.push_back(line.substr(0, row.written_bytes));
    }
    if (*row.dropped) expected.push_back(row.dropped);
    std::string flushed;
    for (const std::string& line : expected) flushed += line + "\n";
    ::testing::internal::CaptureStderr();
    os2::PlatformStop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), flushed) << row.name;
  }
}

TEST_F(DosCallsTest, UnheldRunsAreTheOwnersAnswerWithinTheLengthAndTheLimit) {
  std::vector<BYTE> memory(0x10000, 0xFF);
  const RunHoles holes({{0x10100, 0x10200}, {0x1FF00, uint64_t{1} << 40}});
  SEL sel = os2::SelAlloc(memory.data(), 0xFFFF);
  // The last argument is the owner's address of offset 0. With 0x10000, the first run covers
  // offsets 0x100 to 0x1FF, and the second starts at offset 0xFF00 and goes on far past the limit.
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0x10000));
  struct Case {
    USHORT offset;
    ULONG length;
    ULONG unheld;
  } cases[] = {
      {0, 0x10000, 0},        // held at the pointer, holes further on
      {0x100, 0x10000, 0x100},  // to the end of the hole
      {0x180, 0x10, 0x10},    // at most length
      {0x1FF, 5, 1},          // the hole's last byte
      {0x200, 0x100, 0},      // just past the hole
      {0xFF00, 0x1000, 0x100},  // the owner's run goes on; the selector's limit stops it
      {0xFFFF, 1, 1},
      {0x100, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnheldRun(MAKEP(sel, c.offset), c.length), c.unheld)
        << "offset " << c.offset << " length " << c.length;
  }
  // Asked once more because the loop's later rows have overwritten what the owner remembers. Only
  // 0x100 bytes remain from offset 0xFF00 to the limit, so the owner must see that length and not
  // 0x1000.
  UnheldRun(MAKEP(sel, 0xFF00), 0x1000);
  EXPECT_EQ(holes.asked.begin, 0x1FF00u) << "the owner's address of the offset";
  EXPECT_EQ(holes.asked.end, 0x100u) << "asked no further than the limit";
}

TEST_F(DosCallsTest, AnUnheldRunMayEndPastFourGb) {
  std::vector<BYTE> memory(0x10000, 0xFF);
  const RunHoles holes({{0xFFFFFF80, uint64_t{1} << 40}});
  SEL sel = os2::SelAlloc(memory.data(), 0xFFFF);
  // The window starts 0x100 bytes below 4 GB, so most of it lies above. Offset 0x80 is address
  // 0xFFFFFF80, where the hole begins, and 0x10000 - 0x80 = 0xFF80 bytes are left to the limit. An
  // end address held in 32 bits would wrap.
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0xFFFFFF00));
  EXPECT_EQ(UnheldRun(MAKEP(sel, 0), 0x10000), 0u);
  EXPECT_EQ(UnheldRun(MAKEP(sel, 0x80), 0x10000), 0xFF80u);
  EXPECT_EQ(holes.asked.begin, 0xFFFFFF80u);
}

// An owner that keeps runs of zeros as well as holes, and tells their whole length.
class ZeroAndHoleRuns final : public RunHoles {
 public:
  using RunHoles::RunHoles;
  // Addresses in the zero range are answered here with their own fill and the full 64-bit distance
  // to the range's end. The others fall back to the inherited answer, which the tests below expect
  // to report 0xFF for a hole.
  uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override {
    if (address >= kZerosBegin && address < kZerosEnd) {
      *fill = 0x00;
      return kZerosEnd - address;
    }
    return RunHoles::UnheldSpan(address, fill);
  }
  // The range is 4 << 32 bytes long, or 16 GB, which a ULONG could not express.
  static constexpr uint64_t kZerosBegin = uint64_t{5} << 32;
  static constexpr uint64_t kZerosEnd = uint64_t{9} << 32;
};

TEST_F(DosCallsTest, AnUnheldSpanIsTheWholeRunWithWhatItReads) {
  std::vector<BYTE> memory(0x10000, 0xFF);
  const RunHoles holes({{0x10100, 0x10200}, {0x1FF00, uint64_t{1} << 40}});
  // The hole ends exactly where the zeros begin. With the selector's base at the start of the
  // hole, offsets 0 to 0xFF are hole and offset 0x100 is the first zero, so a span must stop where
  // the fill changes.
  const ZeroAndHoleRuns zeros({{(uint64_t{5} << 32) - 0x100, uint64_t{5} << 32}});
  SEL sel = os2::SelAlloc(memory.data(), 0xFFFF);
  SEL high = os2::SelAlloc(memory.data(), 0xFFFF);
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0x10000));
  ASSERT_TRUE(os2::SelSetHoles(high, &zeros, (uint64_t{5} << 32) - 0x100));
  struct Case {
    const char* name;
    FARPTR ptr;
    ULONGLONG span;
    BYTE fill;  // what *fill holds afterwards; it starts as 0x5A
  } cases[] = {
      {"held", MAKEP(sel, 0), 0, 0x5A},
      {"a hole inside the window", MAKEP(sel, 0x180), 0x80, 0xFF},
      {"a hole past the limit, by default as far as a length can ask",
       MAKEP(sel, 0xFF00), UINT32_MAX, 0xFF},
      {"a hole above 4 GB", MAKEP(high, 0x80), 0x80, 0xFF},
      {"zeros reaching 16 GB past the limit", MAKEP(high, 0x100),
       ZeroAndHoleRuns::kZerosEnd - ZeroAndHoleRuns::kZerosBegin, 0x00},
      {"not allocated", MAKEP(0x7FF0, 0), 0, 0x5A},
  };
  for (const Case& c : cases) {
    // 0x5A is neither of the fills an owner reports here, so a fill left untouched can be told
    // from one that was written.
    BYTE fill = 0x5A;
    EXPECT_EQ(UnheldSpan(c.ptr, &fill), c.span) << c.name;
    EXPECT_EQ(fill, c.fill) << c.name;
  }
  EXPECT_EQ(UnheldSpan(MAKEP(sel, 0x180), nullptr), 0x80u) << "without a fill to tell";
}

TEST_F(DosCallsTest, WithoutADescriptionOrAResolvingPointerNothingIsUnheld) {
  std::vector<BYTE> memory(16, 0xFF);
  // This owner calls every address the selectors can reach unheld, so a 0 below comes from the
  // state of the selector or the pointer, not from the owner.
  const RunHoles everything({{0, uint64_t{1} << 40}});
  SEL described = os2::SelAlloc(memory.data(), 15);
  SEL plain = os2::SelAlloc(memory.data(), 15);
  SEL withdrawn = os2::SelAlloc(memory.data(), 15);
  SEL released = os2::SelAlloc(memory.data(), 15);
  SEL no_base = os2::SelAlloc(nullptr, 15);
  for (SEL sel : {described, withdrawn, released, no_base}) {
    ASSERT_TRUE(os2::SelSetHoles(sel, &everything, 0));
  }
  // A null owner takes the description away again while the selector stays allocated.
  ASSERT_TRUE(os2::SelSetHoles(withdrawn, nullptr, 0));
  ASSERT_TRUE(os2::SelFree(released));
  EXPECT_FALSE(os2::SelSetHoles(released, &everything, 0)) << "not allocated";
  // The described selector has limit 15, so from offset 4 there are 16 - 4 = 12 bytes, although
  // 100 are asked for.
  struct Case {
    const char* name;
    FARPTR ptr;
    ULONG unheld;
  } cases[] = {
      {"described", MAKEP(described, 4), 12},
      {"never described", MAKEP(plain, 4), 0},
      {"description withdrawn", MAKEP(withdrawn, 4), 0},
      {"released", MAKEP(released, 4), 0},
      {"no memory", MAKEP(no_base, 4), 0},
      {"offset past the limit", MAKEP(described, 16), 0},
      {"selector 0", MAKEP(0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UnheldRun(c.ptr, 100), c.unheld) << c.name;
  SEL reused = 0;
  // A released number doesn't come back at once, so selectors are allocated until it does. The
  // bound ends the loop if it never returns, and the assertion after it then fails.
  for (int i = 0; i < 8192 && reused != released; ++i) {
    reused = os2::SelAlloc(memory.data(), 15);
  }
  ASSERT_EQ(reused, released);
  // The old description would have answered 16 here, so 0 shows that it did not carry over to the
  // new owner of the number.
  EXPECT_EQ(UnheldRun(MAKEP(reused, 0), 16), 0u) << "a new allocation starts undescribed";
}

}  // namespace

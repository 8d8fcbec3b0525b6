// Kernel services: the device table, the selector table, the clock and the environment.
#include <gtest/gtest.h>
#include <os2.h>

#include <cstdlib>
#include <vector>

#include "os2/boot/platform.h"
#include "os2/doscalls/clock.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace {

// A device that records the requests it receives.
class RecordingDevice : public os2::CharDevice {
 public:
  struct Request {
    USHORT category, function;
    void* parms;
    void* data;
  };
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
    return function == 0x99 ? ERROR_BAD_COMMAND : NO_ERROR;
  }
  void Close() override { ++*closes; }
};

class DosCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  os2::VirtualClock clock;
};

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
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, 0x40, 0x80, handle), NO_ERROR);
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, 0x99, 0x80, handle), ERROR_BAD_COMMAND);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].category, 0x80);
  EXPECT_EQ(log[0].function, 0x40);
  EXPECT_EQ(log[0].parms, &address);
  EXPECT_EQ(log[0].data, &ptr);
  EXPECT_EQ(DosClose(handle), NO_ERROR);
  EXPECT_EQ(closes, 1);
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
  EXPECT_EQ(OpenDevice("KESTRIN", &handle), ERROR_FILE_NOT_FOUND);
}

TEST_F(DosCallsTest, SleepAdvancesVirtualTimeAtOnce) {
  EXPECT_EQ(clock.NowMs(), 0u);
  DosSleep(1000);
  EXPECT_EQ(clock.NowMs(), 1000u);
}

TEST_F(DosCallsTest, ScanEnvFindsAVariableEvenWhenEmptyOrSaysItIsNotThere) {
  setenv("QUANDREL_TEST_VARIABLE", "a value", 1);
  PSZ value = nullptr;
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), NO_ERROR);
  EXPECT_STREQ(value, "a value");
  setenv("QUANDREL_TEST_VARIABLE", "", 1);
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), NO_ERROR);
  EXPECT_STREQ(value, "");
  unsetenv("QUANDREL_TEST_VARIABLE");
  value = nullptr;
  EXPECT_EQ(DosScanEnv("QUANDREL_TEST_VARIABLE", &value), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(DosScanEnv(nullptr, &value), ERROR_INVALID_PARAMETER);
}

TEST_F(DosCallsTest, FarPointersResolveWithinTheLimitOnly) {
  std::vector<BYTE> memory(0x10000, 0xAB);
  SEL sel = os2::SelAlloc(memory.data(), 0xFFFF);
  ASSERT_NE(sel, 0);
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
  SEL second = os2::SelAlloc(b.data(), 0xFFFF);
  EXPECT_NE(second, first);
  EXPECT_EQ(ResolveFarPtr(MAKEP(first, 0), 1), nullptr);
  EXPECT_EQ(ResolveFarPtr(MAKEP(second, 0), 1), b.data());
  EXPECT_EQ(ResolveFarPtr(MAKEP(0, 0), 1), nullptr);
}

TEST_F(DosCallsTest, SelectorsCanBePointedAtNewMemory) {
  std::vector<BYTE> a(16), b(16);
  SEL sel = os2::SelAlloc(a.data(), 15);
  ASSERT_TRUE(os2::SelSetBase(sel, b.data()));
  EXPECT_EQ(ResolveFarPtr(MAKEP(sel, 4), 4), b.data() + 4);
}

}  // namespace

// The device client: the last address it asks for, the form of the requests that follows
// from it, and each request as the device receives it in either form.
#include "device/memory_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_program_state.h"
#include "os2/boot/platform.h"
#include "recording_memory.h"

namespace {

using testing_program::RecordedMemory;
using testing_program::Request;

// The largest address that 32 bits hold, then one that needs 34 bits, then one with 52 bits set.
// Together they lie on both sides of the step between the request forms and at the cap on the last
// address.
constexpr PhysAddr k4GbLast = 0xFFFFFFFF;
constexpr PhysAddr k16GbLast = 0x3FFFFFFFF;
constexpr PhysAddr kLargestLast = (PhysAddr{1} << 52) - 1;

// The step falls between k4GbLast, still narrow, and k4GbLast + 1, the first wide one.
TEST(RequestForm, Past32BitsTheRequestsAreWide) {
  struct Row {
    PhysAddr last;
    RequestForm form;
  } rows[] = {
      {0xFFFFFF, RequestForm::Narrow},      {k4GbLast, RequestForm::Narrow},
      {k4GbLast + 1, RequestForm::Wide},     {k16GbLast, RequestForm::Wide},
      {kLargestLast, RequestForm::Wide},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RequestFormFor(row.last), row.form) << std::hex << row.last;
  }
  EXPECT_EQ(HighestMapAddress(RequestForm::Narrow), k4GbLast);
  // In the wide form the limit is 0xFFFFFFFFFFFF0000: adding 0xFFFF to it gives 2^64 - 1, so 64 KB
  // from there end without wrapping to 0.
  EXPECT_EQ(HighestMapAddress(RequestForm::Wide), ~PhysAddr{0} - 0xFFFF);
}

class MemoryDeviceTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  // The order matters: the platform runs before the device is registered, and the device is
  // registered before it is opened. A failed open ends the test before its body.
  void SetUp() override {
    os2::PlatformStart(&clock, nullptr);
    testing_program::RegisterRecordingDevice(&memory);
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
  }
  void TearDown() override { os2::PlatformStop(); }

  os2::VirtualClock clock;
  RecordedMemory memory;
};

// An answer that fits 32 bits settles the matter with one question; a larger one brings the 64-bit
// question too. Answers past the cap are cut to it, so 2^52 gives 2^52 - 1. A refusal gives
// 0xFFFFFF.
TEST_F(MemoryDeviceTest, TheLastAddressIsAskedInTheFormThatCarriesIt) {
  struct Row {
    const char* name;
    PhysAddr reported;
    USHORT rc;
    PhysAddr last;
    std::vector<USHORT> asked;
  } rows[] = {
      {"16 MB", 0xFFFFFF, NO_ERROR, 0xFFFFFF, {DEVFN_LAST_ADDRESS}},
      {"4 GB", k4GbLast, NO_ERROR, k4GbLast, {DEVFN_LAST_ADDRESS}},
      {"16 GB", k16GbLast, NO_ERROR, k16GbLast, {DEVFN_LAST_ADDRESS, DEVFN_LAST_ADDRESS64}},
      {"2^52", kLargestLast, NO_ERROR, kLargestLast, {DEVFN_LAST_ADDRESS, DEVFN_LAST_ADDRESS64}},
      {"past 2^52", kLargestLast + 1, NO_ERROR, kLargestLast,
       {DEVFN_LAST_ADDRESS, DEVFN_LAST_ADDRESS64}},
      {"2^64 - 1", ~PhysAddr{0}, NO_ERROR, kLargestLast,
       {DEVFN_LAST_ADDRESS, DEVFN_LAST_ADDRESS64}},
      {"16 GB refused", k16GbLast, ERROR_BAD_COMMAND, 0xFFFFFF,
       {DEVFN_LAST_ADDRESS, DEVFN_LAST_ADDRESS64}},
  };
  for (const Row& row : rows) {
    // The device stays open across the rows, so the log is emptied to hold this row's questions
    // alone. The form carries over as well: the last row follows wide ones and must come back to
    // narrow.
    memory.log.clear();
    memory.last_address = row.reported;
    memory.last_address_rc = row.rc;
    EXPECT_EQ(QueryLastAddress(), row.last) << row.name;
    EXPECT_EQ(memory.Functions(), row.asked) << row.name;
    EXPECT_EQ(MemoryDeviceForm(), RequestFormFor(row.last)) << row.name;
  }
}

TEST_F(MemoryDeviceTest, ASpaceOf32BitsIsAskedInThe32BitForm) {
  memory.last_address = k4GbLast;
  QueryLastAddress();
  // Drops the question about the last address, so that log[0] below is the map request.
  memory.log.clear();
  FARPTR pointer = 0;
  PhysAddr address = 0xFFFFFF00;
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_MAP, &pointer, &address), NO_ERROR);
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_UNMAP, &pointer, &address), NO_ERROR);
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_MAP_GDT, &pointer, &address), NO_ERROR);
  EXPECT_EQ(address, testing_program::kGdtAddress) << "the device's answer comes back";
  EXPECT_EQ(memory.Functions(), (std::vector<USHORT>{DEVFN_MAP, DEVFN_UNMAP, DEVFN_MAP_GDT}));
  EXPECT_EQ(memory.log[0].address_in, 0xFFFFFF00u);
  // An address that 32 bits cannot carry is refused before the device sees it.
  address = k4GbLast + 1;
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_MAP, &pointer, &address), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(address, k4GbLast + 1);
  EXPECT_EQ(memory.log.size(), 3u);
}

TEST_F(MemoryDeviceTest, ALargerSpaceIsAskedInThe64BitFormOnly) {
  memory.last_address = k16GbLast;
  // Both addresses need more than 32 bits. Cut to 32, this one would come back as 0 and the mapped
  // one as 0xFFFFFFFC.
  memory.gdt_address = 0x200000000;
  memory.Put(0x2FFFFFFFC, "wide", 4);
  QueryLastAddress();
  memory.log.clear();
  FARPTR pointer = 0;
  PhysAddr address = 0x2FFFFFFFC;
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_MAP, &pointer, &address), NO_ERROR);
  const BYTE* bytes = ResolveFarPtr(pointer, 4);
  // Stops here on null, since the next line reads through the pointer.
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "wide");
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_UNMAP, &pointer, &address), NO_ERROR);
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_MAP_GDT, &pointer, &address), NO_ERROR);
  EXPECT_EQ(address, 0x200000000u);
  // The address is now the one DEVFN_MAP_GDT wrote back, so this second unmap must carry
  // 0x200000000.
  EXPECT_EQ(MemoryDeviceRequest(DEVFN_UNMAP, &pointer, &address), NO_ERROR);
  EXPECT_EQ(memory.Functions(),
            (std::vector<USHORT>{DEVFN_MAP64, DEVFN_UNMAP64, DEVFN_MAP_GDT64, DEVFN_UNMAP64}));
  EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_UNMAP64),
            (std::vector<PhysAddr>{0x2FFFFFFFC, 0x200000000}));
}

TEST_F(MemoryDeviceTest, OpeningAgainStartsInThe32BitForm) {
  memory.last_address = k16GbLast;
  QueryLastAddress();
  // Without a wide form first, the last check would pass even if opening reset nothing.
  ASSERT_EQ(MemoryDeviceForm(), RequestForm::Wide);
  CloseMemoryDevice();
  ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
  EXPECT_EQ(MemoryDeviceForm(), RequestForm::Narrow);
}

}  // namespace

// The view's state and GoToAddress against a recording device.
#include "core/view_state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "display/text_cell_window.h"
#include "fresh_program_state.h"
#include "os2/boot/platform.h"
#include "recording_memory.h"

namespace {

using testing_program::RecordedMemory;
using testing_program::Request;

// Sets up by hand what GoToAddress works on: an open device, a rendered page and a mapping at
// address 0. Each test therefore starts with a mapping to release and an empty log.
class GoToAddressTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override {
    // No screen is given; the tests read the page buffer itself.
    os2::PlatformStart(&clock, nullptr);
    testing_program::RegisterRecordingDevice(&memory);
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    RenderPageLayout(page.data(), PAGE_BUF_LEN);
    textCellWindow.pageBuf = page.data();
    textCellWindow.pageBufLen = PAGE_BUF_LEN;
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
    // Drops the request of the mapping just made, so that log[0] is the first request of the call
    // under test.
    memory.log.clear();
  }
  void TearDown() override { os2::PlatformStop(); }

  // The address shown in row r of the page.
  std::string RowAddress(int r) const {
    std::string a;
    // A cell takes two bytes, the character first, so column c of row r begins at byte 2 *
    // (PAGE_COLS * r + c); the address fills the first 8 columns.
    for (int c = 0; c < 8; ++c) a += static_cast<char>(page[2 * (PAGE_COLS * r + c)]);
    return a;
  }

  os2::VirtualClock clock;
  RecordedMemory memory;
  std::array<BYTE, PAGE_BUF_LEN> page{};
};

TEST(ViewState, StartsWithTheInitialValues) {
  EXPECT_EQ(viewState.viewAddress, 0u);
  EXPECT_EQ(viewState.viewPtr, 0u);
  EXPECT_EQ(viewState.scanForward, 0);
  EXPECT_EQ(viewState.scanBackward, 0);
  EXPECT_EQ(viewState.frozen, 0);
  EXPECT_EQ(viewState.searchStart, 0u);
  EXPECT_EQ(viewState.searchEnd, 0xFFFFFFu);
  EXPECT_STREQ(viewState.searchText, "");
  EXPECT_EQ(viewState.hexPatternLen, 0);
  for (BYTE b : viewState.hexPattern) EXPECT_EQ(b, 0);
  for (BYTE b : viewState.hexCare) EXPECT_EQ(b, 0);
  // The last view that fits: the 256 bytes from 0xFFFF00 end at 0xFFFFFF.
  EXPECT_EQ(MAX_VIEW_ADDRESS, 0xFFFF00u);
  EXPECT_EQ(MAX_PHYS_ADDRESS, 0xFFFFFFu);
}

TEST_F(GoToAddressTest, ReleasesStoresMapsAndRewritesTheAddresses) {
  FARPTR old = viewState.viewPtr;
  GoToAddress(0x1234);
  ASSERT_EQ(memory.log.size(), 2u);
  EXPECT_EQ(memory.log[0], (Request{DEVFN_UNMAP, 0, 0, old, old}));
  EXPECT_EQ(memory.log[1].function, DEVFN_MAP);
  EXPECT_EQ(memory.log[1].address_in, 0x1234u);
  EXPECT_EQ(viewState.viewAddress, 0x1234u);
  EXPECT_EQ(viewState.viewPtr, memory.log[1].pointer_out);
  EXPECT_EQ(ResolveFarPtr(viewState.viewPtr, 256), memory.bytes.data() + 0x1234);
  EXPECT_EQ(ResolveFarPtr(old, 1), nullptr) << "the old mapping is released";
  EXPECT_EQ(RowAddress(0), "00001234");
  // Rows are 16 bytes apart: 0x1234 + 15 * 16 = 0x1324.
  EXPECT_EQ(RowAddress(15), "00001324");
}

TEST_F(GoToAddressTest, LeavesTheBytesAndCarriesOutAnyAddress) {
  std::array<BYTE, PAGE_BUF_LEN> before = page;
  // Above MAX_VIEW_ADDRESS, yet not clamped: the last row's address, 0xFFFFF8 + 0xF0 = 0x10000E8,
  // runs past MAX_PHYS_ADDRESS.
  GoToAddress(0xFFFFF8);
  EXPECT_EQ(viewState.viewAddress, 0xFFFFF8u);
  EXPECT_EQ(RowAddress(0), "00FFFFF8");
  EXPECT_EQ(RowAddress(15), "010000E8");
  for (int i = 0; i < PAGE_BUF_LEN; ++i) {
    // i / 2 is the cell, and its remainder by PAGE_COLS the column. Columns 0 to 7 hold the
    // address and may change; both bytes of the other cells must not.
    if ((i / 2) % PAGE_COLS < 8) continue;
    ASSERT_EQ(page[i], before[i]) << "offset " << i;
  }
  EXPECT_EQ(memory.Functions(), (std::vector<USHORT>{DEVFN_UNMAP, DEVFN_MAP}));
}

TEST_F(GoToAddressTest, EveryMapFollowsTheReleaseOfTheMappingBefore) {
  for (PhysAddr a : {0x10u, 0x20u, 0xB8000u, 0u}) GoToAddress(a);
  // The releases are the maps one step late: SetUp's mapping at 0 goes first, and the last one
  // made, at 0 again, is still held.
  EXPECT_EQ(memory.AddressesOf(DEVFN_UNMAP), (std::vector<ULONG>{0, 0x10, 0x20, 0xB8000}));
  EXPECT_EQ(memory.AddressesOf(DEVFN_MAP), (std::vector<ULONG>{0x10, 0x20, 0xB8000, 0}));
  EXPECT_EQ(os2::SelCount(), 1) << "one mapping held at a time";
}

TEST_F(GoToAddressTest, CloseReachesTheDevice) {
  CloseMemoryDevice();
  EXPECT_EQ(memory.opens, 1);
  EXPECT_EQ(memory.closes, 1);
}

}  // namespace

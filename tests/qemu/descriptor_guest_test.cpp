// The descriptor guests (descriptor_guest.h) through the driver and the program's decoder,
// in protected mode and in long mode: the GDT, IDT, LDT and TSS that the driver finds for
// the first CPU, live (qemu:) and in a core (core:), in the physical space and in the
// linear one, decode entry by entry to what the guest built; the segments that QEMU's
// "info registers" shows loaded decode to the base, limit, type and DPL it shows; a DPL
// the guest changes shows at the next update; the second CPU's GDT is its own and its LDTR
// and TR are null. Each mode's guest boots once, with two CPUs, for the whole suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "descriptor_guest.h"
#include "driver_device.h"
#include "fake_peer.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace qemu_test;

// A table's bytes as the driver maps them, and the address it answered.
struct TableBytes {
  USHORT rc;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// The little-endian value of count bytes at bytes.
uint64_t LittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Expects every entry of a table's bytes, limit + 1 of them read step bytes apart, to
// decode as expected says (the entry's number: its offset, or for the IDT its vector).
void ExpectEntries(const std::vector<uint8_t>& bytes, uint32_t limit, DescriptorTable table,
                   bool long_mode, std::span<const TableEntry> expected, int step,
                   const std::string& what) {
  ASSERT_GE(bytes.size(), limit + 1u + 16) << what;
  for (uint32_t at = 0; at <= limit; at += step) {
    const bool vectors = table == DescriptorTable::INTERRUPTS;
    const USHORT number = static_cast<USHORT>(vectors ? at / step : at);
    const DescriptorFields got = DecodeDescriptor(bytes.data() + at, table, long_mode);
    const DescriptorFields want = ExpectedEntry(expected, number, step);
    EXPECT_TRUE(SameFields(got, want)) << what << " " << std::hex << number << "\n  got  "
                                       << FieldsText(got) << "\n  want " << FieldsText(want);
  }
}

class DescriptorGuestTest : public ::testing::TestWithParam<DescriptorGuest> {
 protected:
  // Starts the platform, and boots the guest of the test's mode with two CPUs unless an
  // earlier test of the suite has.
  void SetUp() override {
    os2::PlatformStart(&clock_, nullptr);
    std::string why;
    guest_ = guests_.Get(GetParam(), &why);
    ASSERT_NE(guest_, nullptr) << why;
    dir_ = guests_.Dir(GetParam());
  }
  // Closes the device and stops the platform; the guest stays for the next test.
  void TearDown() override {
    device_.Close();
    os2::PlatformStop();
  }
  // Stops the guests.
  static void TearDownTestSuite() { guests_.Clear(); }

  // Installs the driver as the setting says and opens it.
  void Install(const std::string& setting) {
    std::string why;
    ASSERT_TRUE(device_.InstallAndOpen(setting, &why)) << why;
  }

  // Shows cpu's linear (or physical) space.
  void Show(USHORT cpu, bool linear) {
    kestrin::SPACEINFO space;
    ASSERT_EQ(device_.SetSpace(cpu, linear, &space), NO_ERROR) << cpu;
  }

  // The table that function (kFnMapGdt64, kFnMapIdt64, kFnMapTss64 or kFnMapLdt64) finds
  // for the chosen CPU in the space shown: limit + 1 bytes and 16 more, so that the last
  // entry reads as DecodeDescriptor reads it.
  TableBytes ReadTable(USHORT function, uint32_t limit) {
    ULONGLONG address = 0;
    FARPTR ptr = 0;
    const USHORT rc = device_.Request64(function, &address, &ptr);
    TableBytes table{rc, address, DriverDevice::Read(ptr, limit + 1 + 16)};
    device_.Request64(kestrin::kFnUnmap64, &address, &ptr);
    return table;
  }

  // Expects the first CPU's GDT, IDT, LDT and TSS where the guest put them (at their
  // aliases in the linear space), each entry decoding as the guest built it, and the TSS's
  // fields as it set them.
  void ExpectFirstCpuTables(bool linear) {
    const DescriptorGuest& guest = GetParam();
    const std::string space = linear ? "linear" : "physical";
    auto at = [&](uint64_t physical) { return linear ? guest.Linear(physical) : physical; };
    ASSERT_NO_FATAL_FAILURE(Show(0, linear));

    TableBytes gdt = ReadTable(kestrin::kFnMapGdt64, guest.GdtLimit());
    ASSERT_EQ(gdt.rc, NO_ERROR) << space;
    EXPECT_EQ(gdt.address, at(kGdtPhysical)) << space;
    ExpectEntries(gdt.bytes, guest.GdtLimit(), DescriptorTable::SEGMENTS, guest.long_mode,
                  guest.gdt, 8, space + " GDT");

    TableBytes idt = ReadTable(kestrin::kFnMapIdt64, guest.IdtLimit());
    ASSERT_EQ(idt.rc, NO_ERROR) << space;
    EXPECT_EQ(idt.address, at(kIdtPhysical)) << space;
    ExpectEntries(idt.bytes, guest.IdtLimit(), DescriptorTable::INTERRUPTS, guest.long_mode,
                  guest.idt, guest.gate_bytes, space + " IDT");

    TableBytes ldt = ReadTable(kestrin::kFnMapLdt64, guest.LdtLimit());
    ASSERT_EQ(ldt.rc, NO_ERROR) << space;
    EXPECT_EQ(ldt.address, at(kLdtPhysical)) << space;
    ExpectEntries(ldt.bytes, guest.LdtLimit(), DescriptorTable::SEGMENTS, guest.long_mode,
                  kLdt, 8, space + " LDT");

    TableBytes tss = ReadTable(kestrin::kFnMapTss64, guest.TssLimit());
    ASSERT_EQ(tss.rc, NO_ERROR) << space;
    EXPECT_EQ(tss.address, at(kTssPhysical)) << space;
    ASSERT_GE(tss.bytes.size(), guest.TssLimit() + 1u) << space;
    const std::vector<std::string> rows =
        TssRows(tss.bytes.data(), guest.TssLimit() + 1,
                TssLayoutFor(guest.TssLimit(), guest.long_mode));
    for (const TssValue& field : guest.tss) {
      EXPECT_EQ(LittleEndian(tss.bytes.data() + field.offset, field.bytes), field.value)
          << space << " " << field.name;
      const std::string shown = std::string(field.name) + " " + HexDigits(field.value, 2 * field.bytes);
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return row.find(shown) != std::string::npos;
      })) << space << ": no row shows " << shown;
    }
  }

  // Expects the second CPU's GDT at its own place, decoding as its own, and its LDTR and
  // TR null: their requests answer ERROR_FILE_NOT_FOUND.
  void ExpectSecondCpuTables() {
    ASSERT_NO_FATAL_FAILURE(Show(1, false));
    constexpr uint32_t limit = LimitOf(kSecondCpuDescriptors);
    TableBytes gdt = ReadTable(kestrin::kFnMapGdt64, limit);
    ASSERT_EQ(gdt.rc, NO_ERROR);
    EXPECT_EQ(gdt.address, kSecondCpuGdtPhysical);
    ExpectEntries(gdt.bytes, limit, DescriptorTable::SEGMENTS, false, kSecondCpuDescriptors, 8,
                  "the second CPU's GDT");
    EXPECT_EQ(ReadTable(kestrin::kFnMapLdt64, 0).rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadTable(kestrin::kFnMapTss64, 0).rc, ERROR_FILE_NOT_FOUND);
  }

  static SharedDescriptorGuests guests_;
  os2::RealClock clock_;
  GuestMachine* guest_ = nullptr;
  std::string dir_;
  DriverDevice device_;
};

SharedDescriptorGuests DescriptorGuestTest::guests_;

TEST_P(DescriptorGuestTest, LiveTablesDecodeAsTheGuestBuiltThem) {
  ASSERT_NO_FATAL_FAILURE(Install("qemu:" + guest_->driver_socket()));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTables(false));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTables(true));
  ExpectSecondCpuTables();
}

TEST_P(DescriptorGuestTest, TablesInACoreDecodeAsTheGuestBuiltThem) {
  const std::string core_path = dir_ + "/guest.core";
  std::string why;
  ASSERT_TRUE(SaveCore(*guest_, core_path, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(Install("core:" + core_path));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTables(false));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstCpuTables(true));
  ExpectSecondCpuTables();
}

// A segment register as QEMU's "info registers" shows it: selector, base, limit (scaled
// by G) and the descriptor's flags word (bits 8-23 of its high dword: type, S, DPL, P,
// the limit's high bits, AVL, L, D/B, G).
struct LoadedSegment {
  uint64_t selector, base, limit, flags;
};

// The segment registers whose lines QEMU's text shows, in the text's own spelling.
constexpr const char* kSegmentRegisters[] = {"ES ", "CS ", "SS ", "DS ", "FS ", "GS ", "LDT",
                                             "TR "};

TEST_P(DescriptorGuestTest, SegmentsQemuShowsLoadedDecodeAsItShowsThem) {
  const DescriptorGuest& guest = GetParam();
  ASSERT_NO_FATAL_FAILURE(Install("qemu:" + guest_->driver_socket()));
  for (USHORT cpu : {0, 1}) {
    const bool long_mode = cpu == 0 && guest.long_mode;
    ASSERT_NO_FATAL_FAILURE(Show(cpu, false));
    const TableBytes gdt = ReadTable(kestrin::kFnMapGdt64, 0xFF);
    ASSERT_EQ(gdt.rc, NO_ERROR) << cpu;
    const TableBytes ldt = ReadTable(kestrin::kFnMapLdt64, 0xFF);
    const std::string registers = guest_->Monitor("info registers", cpu);
    const std::vector<uint64_t> gdtr =
        cpu == 0 ? std::vector<uint64_t>{guest.Linear(kGdtPhysical), guest.GdtLimit()}
                 : std::vector<uint64_t>{kSecondCpuGdtPhysical, LimitOf(kSecondCpuDescriptors)};
    EXPECT_EQ(RegisterFields(registers, "GDT"), gdtr) << registers;
    if (cpu == 0) {
      EXPECT_EQ(RegisterFields(registers, "IDT"),
                (std::vector<uint64_t>{guest.Linear(kIdtPhysical), guest.IdtLimit()}))
          << registers;
    }
    int compared = 0;
    for (const char* name : kSegmentRegisters) {
      const std::vector<uint64_t> fields = RegisterFields(registers, name);
      ASSERT_EQ(fields.size(), 4u) << cpu << " " << name << "\n" << registers;
      const LoadedSegment loaded = {fields[0], fields[1], fields[2], fields[3]};
      if ((loaded.selector & ~3ull) == 0) continue;  // null: nothing was loaded from a table
      const bool in_ldt = (loaded.selector & 4) != 0;
      const TableBytes& table = in_ldt ? ldt : gdt;
      ASSERT_EQ(table.rc, NO_ERROR) << cpu << " " << name;
      const DescriptorFields f = DecodeDescriptor(table.bytes.data() + (loaded.selector & ~7ull),
                                                  DescriptorTable::SEGMENTS, long_mode);
      const std::string what = std::to_string(cpu) + " " + name + ": " + FieldsText(f);
      const uint64_t access = (loaded.flags >> 8) & 0xFF;
      EXPECT_EQ(f.base, loaded.base) << what;
      EXPECT_EQ(f.limit, loaded.limit) << what;
      EXPECT_EQ(f.dpl, (access >> 5) & 3) << what;
      EXPECT_EQ(f.present, (access & 0x80) != 0) << what;
      // QEMU keeps the type TR was loaded with (available); LTR then marks the descriptor
      // in the table busy (type bit 1), which is what the table holds.
      const uint64_t busy = std::string(name) == "TR " ? 0x02 : 0;
      EXPECT_EQ(f.typeNumber & ~busy, (access & 0x1F) & ~busy) << what;
      EXPECT_EQ(f.available, (loaded.flags & (1 << 20)) != 0) << what;
      EXPECT_EQ(f.granular, (loaded.flags & (1 << 23)) != 0) << what;
      if (f.kind == Kind::CODE || f.kind == Kind::DATA) {
        EXPECT_EQ(f.longCode, (loaded.flags & (1 << 21)) != 0) << what;
        EXPECT_EQ(f.defaultBig, (loaded.flags & (1 << 22)) != 0) << what;
      }
      ++compared;
    }
    // The first CPU holds eight selectors from its tables; the second four, from its GDT.
    EXPECT_EQ(compared, cpu == 0 ? 8 : 4) << registers;
  }
}

TEST_P(DescriptorGuestTest, ADplTheGuestChangesShowsAtTheNextUpdate) {
  const DescriptorGuest& guest = GetParam();
  ASSERT_NO_FATAL_FAILURE(Install("qemu:" + guest_->driver_socket()));
  ASSERT_NO_FATAL_FAILURE(Show(0, true));
  ULONGLONG address = 0;
  FARPTR ptr = 0;
  ASSERT_EQ(device_.Request64(kestrin::kFnMapGdt64, &address, &ptr), NO_ERROR);
  auto decoded = [&] {
    std::vector<uint8_t> bytes = DriverDevice::Read(ptr, guest.GdtLimit() + 1 + 16);
    return DecodeDescriptor(bytes.data() + guest.dpl_selector, DescriptorTable::SEGMENTS,
                            guest.long_mode);
  };
  EXPECT_TRUE(SameFields(decoded(), kData16)) << FieldsText(decoded());
  for (BYTE dpl : {BYTE{0}, BYTE{2}, kBootDpl}) {
    std::string why;
    ASSERT_TRUE(SendSetDpl(*guest_, dpl, &why)) << why;
    os2::DevUpdateAll(clock_.NowMs());
    DescriptorFields want = kData16;
    want.dpl = dpl;
    EXPECT_TRUE(SameFields(decoded(), want)) << int{dpl} << ": " << FieldsText(decoded());
  }
  device_.Request64(kestrin::kFnUnmap64, &address, &ptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, DescriptorGuestTest, ::testing::ValuesIn(kDescriptorGuests),
                         DescriptorGuestName);

}  // namespace

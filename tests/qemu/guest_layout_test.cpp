// What the QEMU source reads where: the use of each kind of range, and the layouts of
// QEMU's real maps (mtree_outputs.h) and of a source without a map.
#include "kestrin/guest_layout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "mtree_outputs.h"

namespace {

using kestrin::GuestLayout;
using kestrin::MapKind;
using kestrin::RangeUse;

// A layout in words: each piece as "file FIRST-LAST@OFFSET" or "fetch FIRST-LAST REGION",
// and where the RAM ends.
std::string Describe(const GuestLayout& layout) {
  // Every piece is written with a trailing ", ", which the closing "RAM to" part follows, so no
  // separator needs removing even when there are no pieces.
  std::string text;
  char piece[128];
  for (const kestrin::GuestPiece& p : layout.pieces) {
    const auto first = static_cast<unsigned long long>(p.begin);
    // end is exclusive but the text shows the last address: begin 0 and end 0xA0000 print as
    // "0-9ffff". An empty piece would not print sensibly. The casts match %llx, whatever type
    // uint64_t is.
    const auto last = static_cast<unsigned long long>(p.end - 1);
    if (p.use == RangeUse::kRamFile) {
      std::snprintf(piece, sizeof piece, "file %llx-%llx@%llx, ", first, last,
                    static_cast<unsigned long long>(p.file_offset));
    } else {
      // A piece without a region name leaves a space before the comma, as in the "fetch
      // a0000-bffff , " of the layouts made without a map.
      std::snprintf(piece, sizeof piece, "fetch %llx-%llx %s, ", first, last, p.region.c_str());
    }
    text += piece;
  }
  // Unlike the pieces, the RAM's end is printed exclusive: 64 MB of RAM ends at 4000000.
  std::snprintf(piece, sizeof piece, "RAM to %llx",
                static_cast<unsigned long long>(layout.ram_end));
  return text + piece;
}

// The rows pin down three rules. RAM or ROM belongs to the file if its region name equals the
// backend's exactly, so "ram00" does not match "ram0". Other RAM and ROM is fetched. A device is
// fetched only when it lies wholly within 0xA0000-0xBFFFF: 0x9F000-0xA0FFF begins one page too
// early and is left alone, whatever its name.
TEST(UseOf, TheRamFileFetchedMemoryAndDevices) {
  const struct {
    const char* name;
    // Both bounds are inclusive, as in 0x1000-0x1FFF for one page. Rows that leave out the last
    // member, the offset in the region, are those whose use does not depend on it.
    kestrin::MapRange range;
    RangeUse use;
  } rows[] = {
      {"the RAM file's RAM", {0x100000, 0x3FFFFFF, MapKind::kRam, "ram0", 0x100000},
       RangeUse::kRamFile},
      {"the RAM file made read-only", {0xF0000, 0xFFFFF, MapKind::kRom, "ram0", 0xF0000},
       RangeUse::kRamFile},
      {"other RAM", {0xFD000000, 0xFDFFFFFF, MapKind::kRam, "vga.vram"}, RangeUse::kFetched},
      {"ROM", {0xFFFC0000, 0xFFFFFFFF, MapKind::kRom, "pc.bios"}, RangeUse::kFetched},
      {"RAM of another region named like the backend",
       {0x1000, 0x1FFF, MapKind::kRam, "ram00"}, RangeUse::kFetched},
      {"the VGA window", {0xA0000, 0xBFFFF, MapKind::kDevice, "vga-lowmem"}, RangeUse::kFetched},
      {"a part of the VGA window", {0xB8000, 0xBFFFF, MapKind::kDevice, "x"}, RangeUse::kFetched},
      {"a device across the VGA window's start", {0x9F000, 0xA0FFF, MapKind::kDevice, "x"},
       RangeUse::kNever},
      {"a device across its end", {0xBF000, 0xC0FFF, MapKind::kDevice, "x"}, RangeUse::kNever},
      {"the I/O APIC", {0xFEC00000, 0xFEC00FFF, MapKind::kDevice, "ioapic"}, RangeUse::kNever},
      {"a device with the backend's name", {0x1000, 0x1FFF, MapKind::kDevice, "ram0"},
       RangeUse::kNever},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kestrin::UseOf(row.range, "ram0"), row.use) << row.name;
  }
}

// The ranges of a file of mtree/.
std::vector<kestrin::MapRange> Ranges(const std::string& name) {
  std::vector<kestrin::MapRange> ranges;
  std::string why;
  // EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function that returns a value. After a failed
  // parse the caller goes on with whatever ranges there are.
  EXPECT_TRUE(kestrin::ParseMemoryMap(qemu_test::MtreeOutput(name), &ranges, &why))
      << name << ": " << why;
  return ranges;
}

// In pc_5g_start the file's first 3 GB lie below 0xC0000000 and its other 2 GB at 0x100000000,
// from offset 0xC0000000. "RAM to 180000000" is thus the end of the highest guest address, 6 GB,
// not the size of 5 GB. The q35 maps split at 2 GB instead, which puts the upper part at offset
// 0x80000000. Addresses in no piece are neither read from the file nor fetched.
TEST(LayOut, QemusMapsAtTheirAddressesAndOffsets) {
  // The RAM's end counts the backend's file alone: later_form has mem1 up to 1bfffffff, yet its
  // RAM ends at 180000000, and a machine with no such file ends at 0.
  const struct {
    const char* output;
    const char* backend;
    const char* layout;
  } rows[] = {
      {"pc_64m_start", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-3ffffff@100000, fetch fffc0000-ffffffff pc.bios, "
       "RAM to 4000000"},
      // The firmware's copies of its ROMs are the RAM file's, at offset = address.
      {"pc_64m_booted_e1000", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, file c0000-3ffffff@c0000, "
       "fetch fd000000-fdffffff vga.vram, fetch fffc0000-ffffffff pc.bios, RAM to 4000000"},
      // A machine without a memory backend: nothing is the RAM file's.
      {"pc_64m_pc_ram_start", "ram0",
       "fetch 0-bffff pc.ram, fetch c0000-dffff pc.rom, fetch e0000-fffff pc.bios, "
       "fetch 100000-3ffffff pc.ram, fetch fffc0000-ffffffff pc.bios, RAM to 0"},
      {"pc_5g_start", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-bfffffff@100000, "
       "fetch fffc0000-ffffffff pc.bios, file 100000000-17fffffff@c0000000, RAM to 180000000"},
      {"pc_5g_booted_e1000", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, file c0000-bfffffff@c0000, "
       "fetch fd000000-fdffffff vga.vram, fetch fffc0000-ffffffff pc.bios, "
       "file 100000000-17fffffff@c0000000, RAM to 180000000"},
      // No VGA card: the RAM file's bytes at the device window's offsets are fetched.
      {"q35_64m_start", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff ram0, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-3ffffff@100000, fetch fffc0000-ffffffff pc.bios, "
       "RAM to 4000000"},
      {"q35_5g_start", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-7fffffff@100000, "
       "fetch fffc0000-ffffffff pc.bios, file 100000000-1bfffffff@80000000, RAM to 1c0000000"},
      {"q35_5g_booted_e1000", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, file c0000-7fffffff@c0000, "
       "fetch fd000000-fdffffff vga.vram, fetch fffc0000-ffffffff pc.bios, "
       "file 100000000-1bfffffff@80000000, RAM to 1c0000000"},
      {"q35_5g_kvm_start", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-7fffffff@100000, "
       "fetch fffc0000-ffffffff pc.bios, file 100000000-1bfffffff@80000000, RAM to 1c0000000"},
      {"later_form", "ram0",
       "file 0-9ffff@0, fetch a0000-bffff vga-lowmem, fetch c0000-dffff pc.rom, "
       "fetch e0000-fffff pc.bios, file 100000-7fffffff@100000, "
       "fetch ffc00000-ffc7ffff system.flash1, fetch ffc80000-ffffffff system.flash0, "
       "file 100000000-17fffffff@80000000, fetch 180000000-1bfffffff mem1, RAM to 180000000"},
  };
  for (const auto& row : rows) {
    // Comparing one string checks the order, bounds, offsets, region names and RAM end together,
    // and a mismatch prints both layouts in full.
    EXPECT_EQ(Describe(kestrin::LayOut(Ranges(row.output), row.backend)), row.layout)
        << row.output;
  }
}

// Without a map, offset = address is assumed up to 0x80000000, the lowest split among the maps
// above, so a 5 GB file is cut there. The device window is fetched at every size, even for an
// empty file, and the file's bytes at its offsets get no piece: with 0xB0000 bytes the file piece
// stops at 9ffff although the RAM ends at b0000.
TEST(LayOutWithoutMap, TheRamFileBelow2GbAtItsOffsetsAndTheDeviceWindowFetched) {
  const struct {
    // 64 bits wide, because the 5 GB row does not fit in 32; the row also widens its 5 before
    // shifting for that reason.
    uint64_t file_bytes;
    const char* layout;
  } rows[] = {
      {0, "fetch a0000-bffff , RAM to 0"},
      {0x10000, "file 0-ffff@0, fetch a0000-bffff , RAM to 10000"},
      {0xB0000, "file 0-9ffff@0, fetch a0000-bffff , RAM to b0000"},
      {0x100000, "file 0-9ffff@0, fetch a0000-bffff , file c0000-fffff@c0000, RAM to 100000"},
      {uint64_t{5} << 30,
       "file 0-9ffff@0, fetch a0000-bffff , file c0000-7fffffff@c0000, RAM to 80000000"},
  };
  for (const auto& row : rows) {
    // The layout has no region names to give here, so its fetched piece is told by its addresses
    // alone.
    EXPECT_EQ(Describe(kestrin::LayOutWithoutMap(row.file_bytes)), row.layout)
        << std::hex << row.file_bytes;
  }
}

}  // namespace

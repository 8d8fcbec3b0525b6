// The paging guests (guest/paging_guest.asm): one disk image for each paging mode of the
// x86, booted by GuestMachine with PagingGuestOptions. Each maps a marker page at a linear
// address other than its physical one with the page after it not present, and a pair of
// linear pages on two distant frames with a needle across their boundary; a command word
// in its RAM makes it remap, unmap or restore the marker. With GuestOptions::cpus = 2 its
// first CPU starts the second, which holds a GDT of its own.
//
// Every address and value below is the guest's own (the assembly source says the same).
// Addresses are physical unless their name says linear; the RAM file's offsets are the
// physical addresses, so a raw copy of the RAM (GuestMachine::SaveRam) holds everything
// below at the same places, and so does a core from GuestMachine::Dump with paging false.
#ifndef QUANDREL_TESTS_QEMU_PAGING_GUEST_H
#define QUANDREL_TESTS_QEMU_PAGING_GUEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "guest_machine.h"

namespace qemu_test {

// Page sizes.
constexpr uint64_t k4Kb = 0x1000, k2Mb = 0x200000, k4Mb = 0x400000, k1Gb = 0x40000000;

// The marker's first bytes, where every mode maps the marker's linear address.
constexpr uint64_t kMarkerPhysical = 0x01000000;
constexpr char kMarkerText[] = "QUANDREL MARKER PAGE";
// The first bytes of the frame that kRemapMarker maps the marker to (PagingGuest's
// remapped_physical).
constexpr char kRemappedText[] = "QUANDREL REMAPPED PAGE";

// The linear pair's 4 KB frames, far apart and the second below the first, and the needle
// whose first kNeedleBeforeBoundary bytes end the first page.
constexpr uint64_t kPairFirstFrame = 0x01800000;
constexpr uint64_t kPairSecondFrame = 0x00600000;
constexpr char kNeedle[] = "QUANDREL NEEDLE ACROSS TWO PAGES";
constexpr uint64_t kNeedleBeforeBoundary = 16;

// The command word the guest polls, and the word where it acknowledges a command by
// writing its value once the marker's entry is changed and its TLB entry flushed. A value
// that is not a command, or the command carried out last, does nothing.
constexpr uint64_t kCommandAt = 0x00300100;
constexpr uint64_t kAckAt = 0x00300104;
enum GuestCommand : uint32_t {
  kRemapMarker = 1,    // the marker's linear page to the frame of kRemappedText
  kRestoreMarker = 2,  // back to the frame of kMarkerText
  kUnmapMarker = 3,    // not present
};

// The CPUs' tables. The first CPU's GDT and IDT are at kGdtPhysical and kIdtPhysical
// (the same places as guest.asm's), seen at PagingGuest's gdt_linear and idt_linear; the
// second CPU runs in protected mode without paging, its GDT at kSecondCpuGdtPhysical, and
// writes kSecondCpuReadyValue at kSecondCpuReadyAt once it is there (the first CPU writes
// kReadyText after that, so GuestMachine::WaitReady waits for both).
constexpr uint64_t kSecondCpuGdtPhysical = 0x00018000;
constexpr uint64_t kSecondCpuReadyAt = 0x00300108;
constexpr uint32_t kSecondCpuReadyValue = 0x31555043;  // "CPU1" in memory order
// The descriptors of each GDT as the guest writes them; the processor sets the accessed
// bit (kDescriptorAccessed) of those it loads.
constexpr uint64_t kDescriptorAccessed = 1ull << 40;
constexpr uint64_t kFirstCpuGdt[] = {0, 0x00CF9A000000FFFF, 0x00CF92000000FFFF,
                                     0x00AF9A000000FFFF};
constexpr uint64_t kSecondCpuGdt[] = {0, 0x00CF9A000000FFFF, 0x00CF92000000FFFF,
                                      0x0040923000000FFF, 0x00CFF2000000FFFF};

// The control register bits that choose a paging mode.
constexpr uint64_t kCr0Pg = 1ull << 31;
constexpr uint64_t kCr4Pse = 1 << 4, kCr4Pae = 1 << 5, kCr4Pge = 1 << 7, kCr4La57 = 1 << 12;
constexpr uint64_t kCr4PagingBits = kCr4Pse | kCr4Pae | kCr4Pge | kCr4La57;
constexpr uint64_t kEferLma = 1 << 10;

// One paging guest: its image and what QEMU needs to run it, and where it maps things.
struct PagingGuest {
  const char* name;            // for test names
  const char* image;           // its file name among the built images
  const char* cpu;             // QEMU's -cpu
  const char* ram;             // the RAM, as -m takes it
  const char* paging;          // the mode as --paging= names it: 32, pse, pae, 4 or 5
  bool long_mode;              // EFER.LMA
  uint64_t cr4;                // CR4's paging bits (kCr4PagingBits) as the guest sets them
  uint64_t root;               // CR3: the top table
  uint64_t page_bytes;         // the size of the marker's page
  uint64_t marker_linear;      // maps kMarkerPhysical
  uint64_t unmapped_linear;    // the page after the marker's, of the same size: not present
  uint64_t remapped_physical;  // where marker_linear leads after kRemapMarker
  uint64_t pair_linear;        // two 4 KB pages: kPairFirstFrame, then kPairSecondFrame
  uint64_t gdt_linear;         // the first CPU's GDT base
  uint64_t idt_linear;         // and IDT base

  // Where the needle starts.
  uint64_t needle_linear() const { return pair_linear + k4Kb - kNeedleBeforeBoundary; }
};

// Where the modes' layouts differ: 32-bit modes and long mode (both four and five levels).
constexpr uint64_t kTablesAt = 0x00100000;  // every mode's top table
constexpr uint64_t kLowAlias32 = 0xC0000000, kDirectMap = 0xFFFF888000000000;
constexpr uint64_t kMarker32 = 0xC1000000, kMarker64 = 0xFFFFFFFF81000000;
constexpr uint64_t kPair32 = 0xC2000000, kPair64 = 0xFFFFC90000000000;

// A guest of the 32-bit modes or of long mode whose marker is in a page of page_bytes.
// With 1 GB pages the marker lies 16 MB into a page on frame 0 and kRemapMarker moves the
// page to the next GB's frame, which takes 1088 MB of RAM; otherwise the remapped frame is
// 0x01400000 in the 32 MB of RAM.
constexpr PagingGuest Guest(const char* name, const char* image, const char* cpu,
                            const char* paging, bool long_mode, uint64_t cr4,
                            uint64_t page_bytes) {
  const uint64_t marker = long_mode ? kMarker64 : kMarker32;
  const uint64_t alias = long_mode ? kDirectMap : kLowAlias32;
  const uint64_t offset = marker % page_bytes;
  const bool gb = page_bytes == k1Gb;
  return {name, image, cpu, gb ? "1088M" : "32M", paging, long_mode, cr4, kTablesAt,
          page_bytes, marker, marker - offset + page_bytes, (gb ? k1Gb : 0x01400000) + offset,
          long_mode ? kPair64 : kPair32, alias + kGdtPhysical, alias + kIdtPhysical};
}

constexpr PagingGuest kPagingGuests[] = {
    Guest("Paging32With4KbPages", "paging32_4kb.img", "qemu64", "32", false, kCr4Pge, k4Kb),
    Guest("Paging32With4MbPages", "paging32_4mb.img", "qemu64", "pse", false,
          kCr4Pse | kCr4Pge, k4Mb),
    Guest("PaeWith4KbPages", "pae_4kb.img", "qemu64", "pae", false, kCr4Pae | kCr4Pge, k4Kb),
    Guest("PaeWith2MbPages", "pae_2mb.img", "qemu64", "pae", false, kCr4Pae | kCr4Pge, k2Mb),
    Guest("LongWith4KbPages", "long_4kb.img", "qemu64", "4", true, kCr4Pae | kCr4Pge, k4Kb),
    Guest("LongWith2MbPages", "long_2mb.img", "qemu64", "4", true, kCr4Pae | kCr4Pge, k2Mb),
    Guest("LongWith1GbPages", "long_1gb.img", "qemu64,+pdpe1gb", "4", true,
          kCr4Pae | kCr4Pge, k1Gb),
    Guest("FiveLevelWith4KbPages", "long5_4kb.img", "qemu64,+la57", "5", true,
          kCr4Pae | kCr4Pge | kCr4La57, k4Kb),
};

// Names a guest in a test's messages.
inline void PrintTo(const PagingGuest& guest, std::ostream* out) { *out << guest.name; }

// Names a test of a guest by the guest's mode (for INSTANTIATE_TEST_SUITE_P).
inline std::string GuestName(const ::testing::TestParamInfo<PagingGuest>& info) {
  return info.param.name;
}

// The options that boot guest: its image, its RAM and its processor, cpus of them.
GuestOptions PagingGuestOptions(const PagingGuest& guest, int cpus = 1);

// Stops the guest and saves it twice, as it is: an ELF core of all its RAM and its CPUs'
// state at core_path (dump-guest-memory with paging false) and a raw copy of its RAM at
// raw_path; false with the reason. GuestMachine::Continue lets it go on.
bool StopAndSave(GuestMachine& machine, const std::string& core_path,
                 const std::string& raw_path, std::string* why);

// Writes command into the guest's RAM file and waits until the guest acknowledges it;
// false with the reason.
bool SendGuestCommand(GuestMachine& machine, GuestCommand command, std::string* why);

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_PAGING_GUEST_H

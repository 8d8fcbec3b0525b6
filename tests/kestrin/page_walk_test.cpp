// The page walk against hand-built page tables in a small fake physical memory: each
// paging mode and page size, pages and tables above 4 GB, entries not present at each
// level, and the ends that fail.
#include "kestrin/page_walk.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kestrin::PagingRegisters;
using kestrin::Walk;
using kestrin::WalkEnd;

constexpr uint64_t P = 1;            // present
constexpr uint64_t PS = 0x80;        // page size
constexpr uint64_t XD = 1ull << 63;  // execute-disable, not part of the address
constexpr uint64_t kPg = 1ull << 31;
constexpr uint64_t kPse = 1 << 4, kPae = 1 << 5, kLa57 = 1 << 12, kPcide = 1 << 17;
constexpr uint64_t kGb = 1ull << 30;

// Physical memory of 8-byte words; a word never written is held by no segment.
class FakeMemory {
 public:
  void Put64(uint64_t phys, uint64_t value) { words_[phys] = value; }
  // Writes a 4-byte entry into half of its word.
  void Put32(uint64_t phys, uint32_t value) {
    uint64_t& word = words_[phys & ~7ull];
    unsigned shift = (phys & 4) ? 32 : 0;
    word = (word & ~(0xFFFFFFFFull << shift)) | (uint64_t{value} << shift);
  }
  bool Read(uint64_t phys, uint64_t* value) const {
    EXPECT_EQ(phys % 8, 0u) << std::hex << phys;
    auto it = words_.find(phys);
    if (it == words_.end()) return false;
    *value = it->second;
    return true;
  }

 private:
  std::map<uint64_t, uint64_t> words_;
};

// The tables of every mode, each at its own addresses.
FakeMemory Tables() {
  FakeMemory m;
  // 32-bit paging, directory at 0x1000.
  m.Put32(0x1000 + 1 * 4, 0x2000 | P);                   // 0x00400000: a page table
  m.Put32(0x2000 + 3 * 4, 0x55000 | P);                  // 0x00403000: a 4 KB page
  m.Put32(0x2000 + 4 * 4, 0x56000);                      // 0x00404000: not present
  m.Put32(0x1000 + 2 * 4, 0xC00000 | PS | P);            // 0x00800000: 4 MB page with PSE
  m.Put32(0xC00000 + 0x12 * 4, 0x66000 | P);             //   ... a page table without it
  m.Put32(0x1000 + 3 * 4, 0x400000 | 1 << 13 | PS | P);  // 0x00C00000: PSE-36, above 4 GB
  m.Put32(0x1000 + 5 * 4, 0x3000);                       // 0x01400000: not present
  m.Put32(0x1000 + 6 * 4, 0x7000 | P);                   // 0x01800000: a table in no memory
  m.Put32(0x1000 + 0x3FF * 4, 0x2000 | P);               // 0xFFC00000: the same page table
  // PAE paging, pointer table at 0x3020 (32-byte aligned).
  m.Put64(0x3020 + 0 * 8, 0x4000 | P);
  m.Put64(0x3020 + 1 * 8, 0);                  // 0x40000000: not present
  m.Put64(0x3020 + 2 * 8, 0x1'0000'0000 | P);  // 0x80000000: a directory above 4 GB
  m.Put64(0x3020 + 3 * 8, 0);
  m.Put64(0x4000 + 0 * 8, 0x5000 | P);
  m.Put64(0x5000 + 1 * 8, XD | 0x77000 | P);   // 0x00001000: a 4 KB page
  m.Put64(0x5000 + 2 * 8, 0x1'2345'6000 | P);  // 0x00002000: a page above 4 GB
  m.Put64(0x5000 + 3 * 8, 0);                  // 0x00003000: not present
  m.Put64(0x4000 + 1 * 8, 0x600000 | PS | P);  // 0x00200000: a 2 MB page
  m.Put64(0x4000 + 2 * 8, 0x9000);             // 0x00400000: not present
  m.Put64(0x1'0000'0000, 0x800000 | PS | P);   // 0x80000000: a 2 MB page
  // Long mode, PML4 at 0x10000.
  m.Put64(0x10000 + 0 * 8, 0x11000 | P);
  m.Put64(0x11000 + 0 * 8, 0x12000 | P);
  m.Put64(0x12000 + 0 * 8, 0x13000 | P);
  m.Put64(0x13000 + 1 * 8, XD | 0x88000 | P);     // 0x1000: a 4 KB page
  m.Put64(0x13000 + 2 * 8, 0x88000);              // 0x2000: not present
  m.Put64(0x13000 + 3 * 8, 0x1'0000'0000 | P);    // 0x3000: a page above 4 GB
  m.Put64(0x12000 + 1 * 8, 0xA00000 | PS | P);    // 0x200000: a 2 MB page
  m.Put64(0x12000 + 2 * 8, 0x13000);              // 0x400000: not present
  m.Put64(0x11000 + 1 * 8, 0xC0000000 | PS | P);  // 1 GB: a 1 GB page
  m.Put64(0x11000 + 2 * 8, 0x12000);              // 2 GB: not present
  m.Put64(0x11000 + 3 * 8, 0x2'0000'0000 | P);    // 3 GB: a directory above 4 GB
  m.Put64(0x2'0000'0000, 0xE00000 | PS | P);      //   ... with a 2 MB page
  m.Put64(0x10000 + 1 * 8, 0x11000);              // 512 GB: not present
  m.Put64(0x10000 + 2 * 8, 0x15000 | P);          // 1 TB: a table in no memory
  m.Put64(0x10000 + 256 * 8, 0x14000 | P);        // the upper half
  m.Put64(0x14000, 0x80000000 | PS | P);
  // Five levels, PML5 at 0x20000, over the PML4 above.
  m.Put64(0x20000 + 0 * 8, 0x10000 | P);
  m.Put64(0x20000 + 0xFF * 8, 0x10000 | P);
  m.Put64(0x20000 + 1 * 8, 0x10000);  // not present
  return m;
}

const PagingRegisters kOff = {0x11, 0x1000, 0, false};
const PagingRegisters k32 = {kPg | 1, 0x1000 | 0x18, 0, false};  // PWT and PCD in CR3
const PagingRegisters k32Pse = {kPg | 1, 0x1000, kPse, false};
const PagingRegisters kPaeMode = {kPg | 1, 0x3020, kPae, false};
const PagingRegisters kLong = {kPg | 1, 0x10000 | 0x18, kPae, true};
const PagingRegisters kLongPcid = {kPg | 1, 0x10000 | 0x123, kPae | kPcide, true};
const PagingRegisters kFive = {kPg | 1, 0x20000, kPae | kLa57, true};

struct Case {
  const char* name;
  PagingRegisters registers;
  uint64_t linear;
  Walk walk;
};

Walk At(uint64_t physical) { return {WalkEnd::kPhysical, physical}; }
const Walk kNotPresent = {WalkEnd::kNotPresent, 0};
const Walk kNonCanonical = {WalkEnd::kNonCanonical, 0};

class PageWalk : public ::testing::TestWithParam<Case> {};

TEST_P(PageWalk, TranslatesAsTheProcessorWould) {
  const Case& c = GetParam();
  FakeMemory memory = Tables();
  Walk walk = kestrin::TranslateLinear(c.registers, c.linear, [&](uint64_t phys, uint64_t* value) {
    return memory.Read(phys, value);
  });
  EXPECT_EQ(walk.end, c.walk.end);
  EXPECT_EQ(walk.physical, c.walk.physical) << std::hex << walk.physical;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageWalk,
    ::testing::Values(Case{"off_linear_is_physical", kOff, 0x12345678, At(0x12345678)},
                      Case{"off_linear_modulo_4_GB", kOff, 0x1'0000'0010, At(0x10)},
                      Case{"b32_4_KB_page", k32, 0x00403ABC, At(0x55ABC)},
                      Case{"b32_4_KB_page_at_the_top", k32, 0xFFC03001, At(0x55001)},
                      Case{"b32_PTE_not_present", k32, 0x00404000, kNotPresent},
                      Case{"b32_PDE_not_present", k32, 0x01400000, kNotPresent},
                      Case{"b32_table_in_no_memory", k32, 0x01800000, kNotPresent},
                      Case{"b32_4_MB_page_with_PSE", k32Pse, 0x00812345, At(0xC12345)},
                      Case{"b32_PS_ignored_without_PSE", k32, 0x00812345, At(0x66345)},
                      Case{"b32_PSE36_page_above_4_GB", k32Pse, 0x00C00010, At(0x1'0040'0010)},
                      Case{"b32_high_linear_bits_dropped", k32, 0x1'0040'3ABC, At(0x55ABC)},
                      Case{"pae_4_KB_page_XD_masked", kPaeMode, 0x00001234, At(0x77234)},
                      Case{"pae_2_MB_page", kPaeMode, 0x00212345, At(0x612345)},
                      Case{"pae_page_above_4_GB", kPaeMode, 0x00002010, At(0x1'2345'6010)},
                      Case{"pae_PTE_not_present", kPaeMode, 0x00003000, kNotPresent},
                      Case{"pae_PDE_not_present", kPaeMode, 0x00400000, kNotPresent},
                      Case{"pae_PDPTE_not_present", kPaeMode, 0x40000000, kNotPresent},
                      Case{"pae_directory_above_4_GB", kPaeMode, 0x80001234, At(0x801234)},
                      Case{"long_4_KB_page", kLong, 0x1ABC, At(0x88ABC)},
                      Case{"long_4_KB_page_PCID_in_CR3", kLongPcid, 0x1ABC, At(0x88ABC)},
                      Case{"long_2_MB_page", kLong, 0x212345, At(0xA12345)},
                      Case{"long_1_GB_page", kLong, kGb + 0x123456, At(0xC0123456)},
                      Case{"long_directory_above_4_GB", kLong, 3 * kGb + 0x5678, At(0xE05678)},
                      Case{"long_page_above_4_GB", kLong, 0x3008, At(0x1'0000'0008)},
                      Case{"long_PTE_not_present", kLong, 0x2000, kNotPresent},
                      Case{"long_PDE_not_present", kLong, 0x400000, kNotPresent},
                      Case{"long_PDPTE_not_present", kLong, 2 * kGb, kNotPresent},
                      Case{"long_PML4E_not_present", kLong, 512 * kGb, kNotPresent},
                      Case{"long_table_in_no_memory", kLong, 1024 * kGb, kNotPresent},
                      Case{"long_upper_half", kLong, 0xFFFF'8000'0000'5678, At(0x80005678)},
                      Case{"long_non_canonical", kLong, 0x0000'8000'0000'0000, kNonCanonical},
                      Case{"long_non_canonical_high", kLong, 0xFFFF'0000'0000'1000, kNonCanonical},
                      Case{"long_57_bit_address_non_canonical_with_4_levels", kLong,
                           0x00FF'0000'0000'1ABC, kNonCanonical},
                      Case{"five_low", kFive, 0x1ABC, At(0x88ABC)},
                      Case{"five_57_bit_address", kFive, 0x00FF'0000'0000'1ABC, At(0x88ABC)},
                      Case{"five_PML5E_not_present", kFive, 0x0001'0000'0000'0000, kNotPresent},
                      Case{"five_non_canonical", kFive, 0x0100'0000'0000'0000, kNonCanonical}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace

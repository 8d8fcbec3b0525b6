// Hand-built page tables of every paging mode, for the driver's tests and the benchmarks:
// pages mapped one call each, tables given out from a region of physical memory as they
// are needed, and the whole written into the machine's memory at the end by a writer of
// the caller's (a buffer, a file).
#ifndef QUANDREL_TESTS_KESTRIN_PAGE_TABLES_H
#define QUANDREL_TESTS_KESTRIN_PAGE_TABLES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "kestrin/page_walk.h"

namespace kestrin_test {

constexpr uint64_t kKb4 = 0x1000;
constexpr uint64_t kMb2 = 0x200000;
constexpr uint64_t kMb4 = 0x400000;
constexpr uint64_t kGb1 = 0x40000000;

// Entry bits.
constexpr uint64_t kEntryPresent = 1;
constexpr uint64_t kEntryWritable = 2;
constexpr uint64_t kEntryUser = 4;
constexpr uint64_t kEntryLarge = 0x80;
constexpr uint64_t kEntryNoExecute = uint64_t{1} << 63;

// The control bits of each mode.
constexpr uint64_t kCr0Paging = 0x80000001;  // PE and PG
constexpr uint64_t kCr4Pse = 1 << 4, kCr4Pae = 1 << 5, kCr4La57 = 1 << 12;

class PageTables {
 public:
  // Tables for mode (k32 with PSE when pse) whose top table lies at root, the others
  // given out from next_table on, 4 KB each.
  PageTables(kestrin::PagingMode mode, uint64_t root, uint64_t next_table, bool pse = true)
      : mode_(mode), pse_(pse), root_(root), next_table_(next_table) {
    tables_[root_];
  }

  // The registers that walk these tables.
  kestrin::PagingRegisters Registers() const {
    using kestrin::PagingMode;
    switch (mode_) {
      case PagingMode::kOff:
        return {1, 0, 0, false};
      case PagingMode::k32:
        return {kCr0Paging, root_, pse_ ? kCr4Pse : 0, false};
      case PagingMode::kPae:
        return {kCr0Paging, root_, kCr4Pae, false};
      case PagingMode::kLong4:
        return {kCr0Paging, root_, kCr4Pae, true};
      case PagingMode::kLong5:
        return {kCr0Paging, root_, kCr4Pae | kCr4La57, true};
    }
    return {};
  }

  // Maps the page of page_bytes at linear (a page size of the mode, both aligned to it)
  // to physical, with flags beside the present bit (and the page-size bit above 4 KB).
  void Map(uint64_t linear, uint64_t physical, uint64_t page_bytes,
           uint64_t flags = kEntryWritable) {
    const std::vector<Level> levels = Levels();
    uint64_t table = root_;
    for (size_t i = 0; i < levels.size(); ++i) {
      uint64_t& entry = tables_[table][Index(levels[i], linear)];
      if ((uint64_t{1} << levels[i].shift) == page_bytes) {
        entry = physical | flags | kEntryPresent | (i + 1 < levels.size() ? kEntryLarge : 0);
        return;
      }
      if (!(entry & kEntryPresent)) {
        entry = next_table_ | kEntryPresent | kEntryWritable | kEntryUser;
        tables_[next_table_];
        next_table_ += kKb4;
      }
      table = entry & 0x000FFFFFFFFFF000;
    }
  }

  // Sets the entry that maps linear at the level whose entries cover level_bytes to value
  // (a not-present one, say), wherever the tables put it.
  void SetEntry(uint64_t linear, uint64_t level_bytes, uint64_t value) {
    const std::vector<Level> levels = Levels();
    uint64_t table = root_;
    for (const Level& level : levels) {
      uint64_t& entry = tables_[table][Index(level, linear)];
      if ((uint64_t{1} << level.shift) == level_bytes) {
        entry = value;
        return;
      }
      table = entry & 0x000FFFFFFFFFF000;
    }
  }

  // The physical address of the entry that maps linear at the level whose entries cover
  // level_bytes.
  uint64_t EntryAddress(uint64_t linear, uint64_t level_bytes) const {
    uint64_t table = root_;
    for (const Level& level : Levels()) {
      const uint64_t at = table + Index(level, linear) * EntryBytes();
      if ((uint64_t{1} << level.shift) == level_bytes) return at;
      table = tables_.at(table)[Index(level, linear)] & 0x000FFFFFFFFFF000;
    }
    return 0;
  }

  // Writes every table through write (physical address, bytes, count).
  void WriteTo(const std::function<void(uint64_t, const uint8_t*, size_t)>& write) const {
    for (const auto& [phys, entries] : tables_) {
      std::vector<uint8_t> bytes(Entries() * EntryBytes());
      for (size_t i = 0; i < Entries(); ++i) {
        const uint64_t entry = entries[i];
        std::memcpy(&bytes[i * EntryBytes()], &entry, EntryBytes());
      }
      write(phys, bytes.data(), phys == root_ && mode_ == kestrin::PagingMode::kPae ? 32
                                                                                      : bytes.size());
    }
  }

  // Writes every table into memory, whose byte i is at physical address i.
  void WriteInto(std::vector<uint8_t>* memory) const {
    WriteTo([memory](uint64_t phys, const uint8_t* bytes, size_t n) {
      std::memcpy(memory->data() + phys, bytes, n);
    });
  }

  // The next table that would be given out.
  uint64_t next_table() const { return next_table_; }

 private:
  struct Level {
    unsigned shift;
    unsigned bits;
  };
  struct Table {
    std::vector<uint64_t> entries = std::vector<uint64_t>(1024, 0);
    uint64_t& operator[](size_t i) { return entries[i]; }
    uint64_t operator[](size_t i) const { return entries[i]; }
  };

  std::vector<Level> Levels() const {
    using kestrin::PagingMode;
    switch (mode_) {
      case PagingMode::k32:
        return {{22, 10}, {12, 10}};
      case PagingMode::kPae:
        return {{30, 2}, {21, 9}, {12, 9}};
      case PagingMode::kLong5:
        return {{48, 9}, {39, 9}, {30, 9}, {21, 9}, {12, 9}};
      default:
        return {{39, 9}, {30, 9}, {21, 9}, {12, 9}};
    }
  }
  static size_t Index(const Level& level, uint64_t linear) {
    return (linear >> level.shift) & ((uint64_t{1} << level.bits) - 1);
  }
  size_t EntryBytes() const { return mode_ == kestrin::PagingMode::k32 ? 4 : 8; }
  size_t Entries() const { return 4096 / EntryBytes(); }

  kestrin::PagingMode mode_;
  bool pse_;
  uint64_t root_;
  uint64_t next_table_;
  std::map<uint64_t, Table> tables_;
};

}  // namespace kestrin_test

#endif  // QUANDREL_TESTS_KESTRIN_PAGE_TABLES_H

// Selector table: ResolveFarPtr, UnheldRun, UnheldSpan and the Sel* calls of the kernel substitute.
// Leaves out: access rights, write selectors, tiled allocations and huge segments.
#include "os2/doscalls/selectors.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace os2 {
namespace {

constexpr int kEntries = 8192;  // as in a local descriptor table; entry 0 is unused

struct Entry {
  const BYTE* base = nullptr;
  ULONG limit = 0;
  bool used = false;
  const SelHoles* holes = nullptr;  // nullptr: every byte held
  uint64_t hole_base = 0;           // the holes' address of offset 0
};

struct Table {
  std::array<Entry, kEntries> entries;
  int next = 1;
  int count = 0;
};

// The one selector table, made on first use.
Table& table() {
  static Table t;
  return t;
}

// The selector value of a table index: index in bits 3-15, table and privilege bits set.
SEL SelectorOf(int index) { return static_cast<SEL>((index << 3) | 7); }

// The table entry a selector names, or nullptr when it names none in use.
Entry* EntryOf(SEL sel) {
  int index = sel >> 3;
  if (index <= 0 || index >= kEntries || (sel & 7) != 7) return nullptr;
  Entry& e = table().entries[static_cast<std::size_t>(index)];
  return e.used ? &e : nullptr;
}

}  // namespace

SEL SelAlloc(const BYTE* base, ULONG limit) {
  Table& t = table();
  for (int tried = 0; tried < kEntries - 1; ++tried) {
    int index = t.next;
    t.next = t.next + 1 < kEntries ? t.next + 1 : 1;
    Entry& e = t.entries[static_cast<std::size_t>(index)];
    if (!e.used) {
      e = Entry{base, limit, true, nullptr, 0};
      ++t.count;
      return SelectorOf(index);
    }
  }
  return 0;
}

bool SelSetBase(SEL sel, const BYTE* base) {
  Entry* e = EntryOf(sel);
  if (!e) return false;
  e->base = base;
  return true;
}

bool SelSetHoles(SEL sel, const SelHoles* holes, uint64_t base) {
  Entry* e = EntryOf(sel);
  if (!e) return false;
  e->holes = holes;
  e->hole_base = base;
  return true;
}

bool SelFree(SEL sel) {
  Entry* e = EntryOf(sel);
  if (!e) return false;
  *e = Entry{};
  --table().count;
  return true;
}

bool SelQuery(SEL sel, const BYTE** base, ULONG* limit) {
  Entry* e = EntryOf(sel);
  if (!e) return false;
  *base = e->base;
  *limit = e->limit;
  return true;
}

// The run UnheldRun gives, up to the most a ULONG length can ask.
uint64_t SelHoles::UnheldSpan(uint64_t address, BYTE* fill) const {
  *fill = 0xFF;
  return UnheldRun(address, UINT32_MAX);
}

void SelFreeAll() { table() = Table{}; }

int SelCount() { return table().count; }

}  // namespace os2

// Resolves selector:offset and a length to host memory, once, with the limit checked.
const BYTE* ResolveFarPtr(FARPTR ptr, ULONG length) {
  const BYTE* base = nullptr;
  ULONG limit = 0;
  if (!os2::SelQuery(SELECTOROF(ptr), &base, &limit) || base == nullptr) return nullptr;
  uint64_t offset = OFFSETOF(ptr);
  if (length > 0 && offset + length - 1 > limit) return nullptr;
  if (length == 0 && offset > static_cast<uint64_t>(limit) + 1) return nullptr;
  return base + offset;
}

// Asks the selector's owner about the bytes from the offset on, clipped at the limit.
ULONG UnheldRun(FARPTR ptr, ULONG length) {
  const os2::Entry* e = os2::EntryOf(SELECTOROF(ptr));
  if (!e || !e->base || !e->holes || OFFSETOF(ptr) > e->limit) return 0;
  const uint64_t room = static_cast<uint64_t>(e->limit) - OFFSETOF(ptr) + 1;
  const ULONG asked = static_cast<ULONG>(std::min<uint64_t>(length, room));
  if (asked == 0) return 0;
  const ULONG run = e->holes->UnheldRun(e->hole_base + OFFSETOF(ptr), asked);
  return std::min(run, asked);
}

// Asks the selector's owner about the whole run from the offset on.
ULONGLONG UnheldSpan(FARPTR ptr, BYTE* fill) {
  const os2::Entry* e = os2::EntryOf(SELECTOROF(ptr));
  if (!e || !e->base || !e->holes || OFFSETOF(ptr) > e->limit) return 0;
  BYTE read = 0xFF;
  const uint64_t span = e->holes->UnheldSpan(e->hole_base + OFFSETOF(ptr), &read);
  if (fill && span > 0) *fill = read;
  return span;
}

// The walk box's text.
#include "ui/walk_text.h"

namespace {

// The entry bits named by position, below bit 9.
const char* const kLowFlagNames[] = {"P", "RW", "US", "PWT", "PCD", "A", "D", "PS", "G"};
constexpr int kPageSizeBit = 7;
constexpr int kNoExecuteBit = 63;
constexpr int kKeyShift = 59;

// The digits addresses and entries take in a mode: 8 where everything fits in 32 bits.
int DigitsFor(USHORT mode) { return mode == PAGING_OFF || mode == PAGING_32 ? 8 : 16; }

// The upper-case hex digits of value: its low digits digits.
std::string Hex(ULONGLONG value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    text[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

// A physical address: at least 8 digits, more where it has them.
std::string PhysicalHex(ULONGLONG value) {
  int digits = 8;
  while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
  return Hex(value, digits);
}

// The mode's name.
const char* ModeName(USHORT mode) {
  switch (mode) {
    case PAGING_OFF:
      return "Paging off";
    case PAGING_32:
      return "32-bit paging";
    case PAGING_PAE:
      return "PAE paging";
    case PAGING_LONG4:
      return "4-level paging";
    default:
      return "5-level paging";
  }
}

// The name of a level's entry, 1 the page table's.
const char* EntryName(USHORT level) {
  static const char* const kNames[] = {"PTE", "PDE", "PDPTE", "PML4E", "PML5E"};
  return level >= 1 && level <= 5 ? kNames[level - 1] : "?";
}

// The size of a page in its unit.
std::string PageSizeText(ULONGLONG bytes) {
  if (bytes >= (ULONGLONG{1} << 30)) return std::to_string(bytes >> 30) + " GB";
  if (bytes >= (ULONGLONG{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

// True for the entry of a page itself: a page table's, or one with PS above it.
bool MapsPage(ULONGLONG entry, USHORT level) {
  return level == 1 || (level <= 3 && ((entry >> kPageSizeBit) & 1));
}

}  // namespace

// Bit by bit, in the order of the bits.
std::string EntryFlagNames(ULONGLONG entry, USHORT level, USHORT mode, USHORT pkeys) {
  std::string names;
  auto add = [&names](const std::string& name) { names += (names.empty() ? "" : " ") + name; };
  for (int bit = 0; bit < 9; ++bit) {
    if (!((entry >> bit) & 1)) continue;
    add(bit == kPageSizeBit && level == 1 ? "PAT" : kLowFlagNames[bit]);
  }
  if (mode != PAGING_32 && ((entry >> kNoExecuteBit) & 1)) add("NX");
  if (pkeys && mode >= PAGING_LONG4 && MapsPage(entry, level)) {
    add("PK=" + std::to_string((entry >> kKeyShift) & 0xF));
  }
  return names.empty() ? "-" : names;
}

// One line per part, the levels in the order walked.
std::string WalkText(ULONGLONG linear, const WALKINFO& walk) {
  const int digits = DigitsFor(walk.mode);
  std::string text = "Linear " + Hex(linear, digits) + "\n";
  text += ModeName(walk.mode);
  if (walk.mode != PAGING_OFF) text += ", CR3 " + Hex(walk.cr3, digits);
  text += "\n";
  const int levels = walk.levels <= MAX_WALK_LEVELS ? walk.levels : MAX_WALK_LEVELS;
  for (int i = 0; i < levels; ++i) {
    const WALKLEVEL& l = walk.level[i];
    std::string name = EntryName(l.level);
    name.resize(5, ' ');
    text += name + " " + PhysicalHex(l.entryAddress) + ": " + Hex(l.entry, digits) + " " +
            EntryFlagNames(l.entry, l.level, walk.mode, walk.pkeys) + "\n";
  }
  switch (walk.end) {
    case WALK_PHYSICAL:
      text += "Physical " + PhysicalHex(walk.physical);
      if (walk.pageBytes != 0) text += ", " + PageSizeText(walk.pageBytes) + " page";
      break;
    case WALK_NON_CANONICAL:
      text += "Not canonical";
      break;
    default:
      text += std::string("Not present at ") + EntryName(walk.stopLevel);
      break;
  }
  return text;
}

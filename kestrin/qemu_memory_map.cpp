// The flat view of AS "memory" from "info mtree -f", line by line.
#include "kestrin/qemu_memory_map.h"

#include <string_view>

namespace kestrin {
namespace {

constexpr std::string_view kViewStart = "FlatView #";
constexpr std::string_view kRootLine = " Root memory region:";
constexpr std::string_view kMemoryAs = " AS \"memory\",";
constexpr std::string_view kNoRanges = "  No rendered FlatView";
// What QEMU prints after a range that an accelerator maps.
constexpr std::string_view kAccelerator = " KVM";
// The longest piece of a line that a reason quotes.
constexpr size_t kQuotedChars = 80;

// The text's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The value of a hex digit, or -1 for another character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Reads a number of 1 to 16 hex digits from the front of *text, taking it off.
bool TakeHex(std::string_view* text, uint64_t* value) {
  uint64_t v = 0;
  size_t count = 0;
  for (; count < text->size() && count <= 16; ++count) {
    const int digit = HexDigit((*text)[count]);
    if (digit < 0) break;
    v = (v << 4) | static_cast<uint64_t>(digit);
  }
  if (count == 0 || count > 16) return false;
  text->remove_prefix(count);
  *value = v;
  return true;
}

// Takes word off the front of *text; false when the text does not begin with it.
bool TakeWord(std::string_view* text, std::string_view word) {
  if (!text->starts_with(word)) return false;
  text->remove_prefix(word.size());
  return true;
}

// Reads a priority (a decimal number, maybe negative) from the front of *text.
bool TakePriority(std::string_view* text) {
  TakeWord(text, "-");
  size_t digits = 0;
  while (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9') ++digits;
  text->remove_prefix(digits);
  return digits > 0;
}

// The kind of QEMU's type word ("nv-" taken off first).
MapKind KindOf(std::string_view type) {
  TakeWord(&type, "nv-");
  if (type == "ram") return MapKind::kRam;
  if (type == "rom" || type == "romd") return MapKind::kRom;
  return MapKind::kDevice;
}

// Reads the region's name and its offset from what follows "): " on a range line.
bool TakeRegion(std::string_view rest, MapRange* range) {
  while (rest.ends_with(kAccelerator)) rest.remove_suffix(kAccelerator.size());
  const size_t at = rest.rfind(" @");
  if (at != std::string_view::npos) {
    std::string_view offset = rest.substr(at + 2);
    if (!TakeHex(&offset, &range->offset) || !offset.empty()) return false;
    rest = rest.substr(0, at);
  }
  range->region = std::string(rest);
  return !rest.empty();
}

// Reads one range line of a flat view.
bool ParseRange(std::string_view line, MapRange* range) {
  if (!TakeWord(&line, "  ") || !TakeHex(&line, &range->begin) || !TakeWord(&line, "-") ||
      !TakeHex(&line, &range->last) || !TakeWord(&line, " (prio ") || !TakePriority(&line) ||
      !TakeWord(&line, ", ")) {
    return false;
  }
  const size_t type_end = line.find("): ");
  if (type_end == std::string_view::npos || type_end == 0) return false;
  range->kind = KindOf(line.substr(0, type_end));
  line.remove_prefix(type_end + 3);
  return range->begin <= range->last && TakeRegion(line, range);
}

// The body of the flat view that lists AS "memory": its lines after "Root memory
// region"; false when the text has none.
bool MemoryViewBody(const std::vector<std::string_view>& lines,
                    std::vector<std::string_view>* body) {
  bool in_view = false, lists_memory = false, in_body = false;
  for (std::string_view line : lines) {
    if (line.starts_with(kViewStart)) {
      if (lists_memory && in_body) return true;
      in_view = true;
      lists_memory = in_body = false;
    } else if (!in_view) {
      continue;
    } else if (line.empty()) {
      if (lists_memory && in_body) return true;
      in_view = false;
    } else if (in_body) {
      if (lists_memory) body->push_back(line);
    } else if (line.starts_with(kMemoryAs)) {
      lists_memory = true;
    } else if (line.starts_with(kRootLine)) {
      in_body = true;
    }
  }
  return lists_memory && in_body;
}

// A line of the text as a reason quotes it.
std::string Quoted(std::string_view line) {
  return "\"" + std::string(line.substr(0, kQuotedChars)) + "\"";
}

}  // namespace

bool ParseMemoryMap(const std::string& text, std::vector<MapRange>* ranges, std::string* why) {
  std::vector<std::string_view> body;
  if (!MemoryViewBody(Lines(text), &body)) {
    *why = "no flat view of the address space \"memory\"";
    return false;
  }
  std::vector<MapRange> read;
  for (std::string_view line : body) {
    if (line == kNoRanges) continue;
    MapRange range;
    if (!ParseRange(line, &range)) {
      *why = "a line of the flat view is not a range: " + Quoted(line);
      return false;
    }
    if (!read.empty() && range.begin <= read.back().last) {
      *why = "the ranges of the flat view are out of order at " + Quoted(line);
      return false;
    }
    read.push_back(std::move(range));
  }
  if (read.empty()) {
    *why = "the flat view of the address space \"memory\" has no ranges";
    return false;
  }
  *ranges = std::move(read);
  return true;
}

}  // namespace kestrin

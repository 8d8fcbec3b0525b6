// The descriptor decoder, its rows of text and the TSS's named fields.
#include "display/descriptor_rows.h"

#include <span>

namespace {

using Kind = DescriptorKind;

// The kinds of the system types 0-F outside long mode.
constexpr Kind kLegacySystemKinds[16] = {
    Kind::RESERVED,    Kind::TSS16_AVAILABLE, Kind::LDT,              Kind::TSS16_BUSY,
    Kind::CALL_GATE16, Kind::TASK_GATE,       Kind::INTERRUPT_GATE16, Kind::TRAP_GATE16,
    Kind::RESERVED,    Kind::TSS32_AVAILABLE, Kind::RESERVED,         Kind::TSS32_BUSY,
    Kind::CALL_GATE32, Kind::RESERVED,        Kind::INTERRUPT_GATE32, Kind::TRAP_GATE32};

// The kinds of the system types 0-F in long mode.
constexpr Kind kLongSystemKinds[16] = {
    Kind::UPPER_HALF,  Kind::RESERVED,        Kind::LDT,              Kind::RESERVED,
    Kind::RESERVED,    Kind::RESERVED,        Kind::RESERVED,         Kind::RESERVED,
    Kind::RESERVED,    Kind::TSS64_AVAILABLE, Kind::RESERVED,         Kind::TSS64_BUSY,
    Kind::CALL_GATE64, Kind::RESERVED,        Kind::INTERRUPT_GATE64, Kind::TRAP_GATE64};

// How a kind's row is laid out.
enum class Shape { BARE, SEGMENT, BASED, GATE, TASK };

// What the rows and the decoder know of each kind, in the order of DescriptorKind.
struct KindTraits {
  const char* name;    // the row's kind word (code and data add their width)
  const char* word;    // the word after it for a TSS ("" for none)
  Shape shape;
  int offsetDigits;    // a gate's offset in hex digits: 4, 8 or 16
  bool wide;           // an entry of 16 bytes in long mode
};

constexpr KindTraits kTraits[] = {
    {"null", "", Shape::BARE, 0, false},
    {"code", "", Shape::SEGMENT, 0, false},
    {"data", "", Shape::SEGMENT, 0, false},
    {"ldt", "", Shape::BASED, 0, true},
    {"tss16", "avail", Shape::BASED, 0, false},
    {"tss16", "busy", Shape::BASED, 0, false},
    {"tss32", "avail", Shape::BASED, 0, false},
    {"tss32", "busy", Shape::BASED, 0, false},
    {"tss64", "avail", Shape::BASED, 0, true},
    {"tss64", "busy", Shape::BASED, 0, true},
    {"call16", "", Shape::GATE, 4, false},
    {"call32", "", Shape::GATE, 8, false},
    {"call64", "", Shape::GATE, 16, true},
    {"int16", "", Shape::GATE, 4, false},
    {"int32", "", Shape::GATE, 8, false},
    {"int64", "", Shape::GATE, 16, true},
    {"trap16", "", Shape::GATE, 4, false},
    {"trap32", "", Shape::GATE, 8, false},
    {"trap64", "", Shape::GATE, 16, true},
    {"task", "", Shape::TASK, 0, false},
    {"reserved", "", Shape::BARE, 0, false},
    {"(upper half)", "", Shape::BARE, 0, false},
};
static_assert(sizeof(kTraits) / sizeof(kTraits[0]) ==
              static_cast<size_t>(Kind::UPPER_HALF) + 1);

// The traits of kind.
const KindTraits& TraitsOf(Kind kind) { return kTraits[static_cast<int>(kind)]; }

// True for the kinds an IDT may hold in the mode: interrupt and trap gates, and outside long
// mode task gates.
bool IsInterruptTableKind(Kind kind, BOOL longMode) {
  if (longMode) return kind == Kind::INTERRUPT_GATE64 || kind == Kind::TRAP_GATE64;
  return kind == Kind::TASK_GATE || kind == Kind::INTERRUPT_GATE16 ||
         kind == Kind::TRAP_GATE16 || kind == Kind::INTERRUPT_GATE32 ||
         kind == Kind::TRAP_GATE32;
}

// The kind of a non-null entry whose S bit and type are typeNumber (S as bit 4).
Kind KindOf(BYTE typeNumber, DescriptorTable table, BOOL longMode) {
  const bool segment = (typeNumber & 0x10) != 0;
  const BYTE type = typeNumber & 0x0F;
  Kind kind = segment ? ((type & 0x8) ? Kind::CODE : Kind::DATA)
                      : (longMode ? kLongSystemKinds : kLegacySystemKinds)[type];
  if (table == DescriptorTable::INTERRUPTS && !IsInterruptTableKind(kind, longMode)) {
    kind = Kind::RESERVED;
  }
  return kind;
}

// The little-endian value of count bytes at bytes.
ULONGLONG LittleEndian(const BYTE* bytes, int count) {
  ULONGLONG value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Fills in the base, the limit, AVL and G of a segment, LDT or TSS descriptor, and a
// segment's type bits, D/B, L and width (64 for code with L in long mode, else 32 with D/B
// and 16 without).
void DecodeSegmentFields(const BYTE bytes[16], BOOL longMode, DescriptorFields* f) {
  const ULONG rawLimit =
      static_cast<ULONG>(LittleEndian(bytes, 2) | ((bytes[6] & 0x0F) << 16));
  f->available = (bytes[6] & 0x10) != 0;
  f->granular = (bytes[6] & 0x80) != 0;
  f->limit = f->granular ? (rawLimit << 12) | 0xFFF : rawLimit;
  f->base = LittleEndian(bytes + 2, 3) | (ULONGLONG{bytes[7]} << 24);
  if (f->sizeBytes == 16) f->base |= LittleEndian(bytes + 8, 4) << 32;
  if (TraitsOf(f->kind).shape != Shape::SEGMENT) return;
  f->longCode = (bytes[6] & 0x20) != 0;
  f->defaultBig = (bytes[6] & 0x40) != 0;
  const bool code = f->kind == Kind::CODE;
  const BYTE type = f->typeNumber & 0x0F;
  f->accessed = (type & 0x1) != 0;
  f->readable = code && (type & 0x2);
  f->conforming = code && (type & 0x4);
  f->writable = !code && (type & 0x2);
  f->expandDown = !code && (type & 0x4);
  f->widthBits = code && longMode && f->longCode ? 64 : f->defaultBig ? 32 : 16;
}

// Fills in the target, the parameter count and the IST of a gate.
void DecodeGateFields(const BYTE bytes[16], DescriptorFields* f) {
  f->selector = static_cast<USHORT>(LittleEndian(bytes + 2, 2));
  if (TraitsOf(f->kind).shape == Shape::TASK) return;
  const int digits = TraitsOf(f->kind).offsetDigits;
  f->offset = LittleEndian(bytes, 2);
  if (digits >= 8) f->offset |= LittleEndian(bytes + 6, 2) << 16;
  if (digits == 16) f->offset |= LittleEndian(bytes + 8, 4) << 32;
  if (f->kind == Kind::CALL_GATE16 || f->kind == Kind::CALL_GATE32) {
    f->paramCount = bytes[4] & 0x1F;
  }
  if (f->kind == Kind::INTERRUPT_GATE64 || f->kind == Kind::TRAP_GATE64) f->ist = bytes[4] & 0x07;
}

// The upper-case hex digits of value, digits of them.
std::string Hex(ULONGLONG value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// text padded with spaces to width cells.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// A segment's kind word: code16/32/64 or data16/32.
std::string SegmentName(const DescriptorFields& f) {
  return TraitsOf(f.kind).name + std::to_string(f.widthBits);
}

// A segment's type in short words: x or x/r, r or r/w, then c (conforming) or e (expand-down)
// and a (accessed).
std::string SegmentTypeWords(const DescriptorFields& f) {
  const std::string rights =
      f.kind == Kind::CODE ? (f.readable ? "x/r" : "x") : (f.writable ? "r/w" : "r");
  const std::string letters = std::string(f.conforming ? "c" : "") +
                              (f.expandDown ? "e" : "") + (f.accessed ? "a" : "");
  return letters.empty() ? rights : rights + " " + letters;
}

// The DPL and the flags that are set among P, D (code) or B (data), L, AVL and G.
std::string FlagWords(const DescriptorFields& f) {
  std::string words = " dpl" + std::to_string(f.dpl) + (f.present ? " p" : "");
  if (f.defaultBig) words += f.kind == Kind::CODE ? " d" : " b";
  if (f.longCode) words += " l";
  if (f.available) words += " avl";
  if (f.granular) words += " g";
  return words;
}

// The part of a row after its selector or vector.
std::string FieldsText(const DescriptorFields& f) {
  const KindTraits& traits = TraitsOf(f.kind);
  switch (traits.shape) {
    case Shape::BARE:
      return f.kind == Kind::RESERVED ? "reserved type " + Hex(f.typeNumber, 2) : traits.name;
    case Shape::SEGMENT:
    case Shape::BASED: {
      const bool segment = traits.shape == Shape::SEGMENT;
      const std::string name = segment ? SegmentName(f) : traits.name;
      const std::string word = segment ? SegmentTypeWords(f) : traits.word;
      return Padded(name, 6) + " " + Padded(word, 6) + " base " +
             Hex(f.base, f.sizeBytes == 16 ? 16 : 8) + " lim " + Hex(f.limit, 8) + FlagWords(f);
    }
    case Shape::GATE: {
      std::string text = Padded(traits.name, 6) + " " + Hex(f.selector, 4) + ":" +
                         Hex(f.offset, traits.offsetDigits);
      if (f.kind == Kind::CALL_GATE16 || f.kind == Kind::CALL_GATE32) {
        text += " parm " + std::to_string(f.paramCount);
      }
      if (f.kind == Kind::INTERRUPT_GATE64 || f.kind == Kind::TRAP_GATE64) {
        text += " ist" + std::to_string(f.ist);
      }
      return text + FlagWords(f);
    }
    case Shape::TASK:
      return Padded(traits.name, 6) + " " + Hex(f.selector, 4) + FlagWords(f);
  }
  return "";
}

// One named field of a TSS: its name, offset and width in bytes.
struct TssField {
  const char* name;
  int offset;
  int bytes;
};

// A row of one or two fields (the second's name null for one).
struct TssRow {
  TssField first;
  TssField second;
};

// The selector (4 digits) or the vector (2 digits, padded to 4) that starts a row.
std::string EntryNumber(USHORT selectorOrVector, DescriptorTable table) {
  return table == DescriptorTable::INTERRUPTS ? Padded(Hex(selectorOrVector, 2), 4)
                                              : Hex(selectorOrVector, 4);
}

// The 16-bit TSS, row by row.
constexpr TssRow kTss16Rows[] = {
    {{"LINK", 0x00, 2}, {}},
    {{"SP0", 0x02, 2}, {"SS0", 0x04, 2}},
    {{"SP1", 0x06, 2}, {"SS1", 0x08, 2}},
    {{"SP2", 0x0A, 2}, {"SS2", 0x0C, 2}},
    {{"IP", 0x0E, 2}, {"FLAGS", 0x10, 2}},
    {{"AX", 0x12, 2}, {"CX", 0x14, 2}},
    {{"DX", 0x16, 2}, {"BX", 0x18, 2}},
    {{"SP", 0x1A, 2}, {"BP", 0x1C, 2}},
    {{"SI", 0x1E, 2}, {"DI", 0x20, 2}},
    {{"ES", 0x22, 2}, {"CS", 0x24, 2}},
    {{"SS", 0x26, 2}, {"DS", 0x28, 2}},
    {{"LDT", 0x2A, 2}, {}},
};

// The 32-bit TSS, row by row.
constexpr TssRow kTss32Rows[] = {
    {{"LINK", 0x00, 2}, {}},
    {{"ESP0", 0x04, 4}, {"SS0", 0x08, 2}},
    {{"ESP1", 0x0C, 4}, {"SS1", 0x10, 2}},
    {{"ESP2", 0x14, 4}, {"SS2", 0x18, 2}},
    {{"CR3", 0x1C, 4}, {}},
    {{"EIP", 0x20, 4}, {"EFLAGS", 0x24, 4}},
    {{"EAX", 0x28, 4}, {"ECX", 0x2C, 4}},
    {{"EDX", 0x30, 4}, {"EBX", 0x34, 4}},
    {{"ESP", 0x38, 4}, {"EBP", 0x3C, 4}},
    {{"ESI", 0x40, 4}, {"EDI", 0x44, 4}},
    {{"ES", 0x48, 2}, {"CS", 0x4C, 2}},
    {{"SS", 0x50, 2}, {"DS", 0x54, 2}},
    {{"FS", 0x58, 2}, {"GS", 0x5C, 2}},
    {{"LDT", 0x60, 2}, {}},
    {{"T", 0x64, 1}, {"I/O map", 0x66, 2}},
};

// The 64-bit TSS, row by row.
constexpr TssRow kTss64Rows[] = {
    {{"RSP0", 0x04, 8}, {}},
    {{"RSP1", 0x0C, 8}, {}},
    {{"RSP2", 0x14, 8}, {}},
    {{"IST1", 0x24, 8}, {"IST2", 0x2C, 8}},
    {{"IST3", 0x34, 8}, {"IST4", 0x3C, 8}},
    {{"IST5", 0x44, 8}, {"IST6", 0x4C, 8}},
    {{"IST7", 0x54, 8}, {}},
    {{"I/O map", 0x66, 2}, {}},
};

// The rows of a layout.
std::span<const TssRow> RowsOf(TssLayout layout) {
  switch (layout) {
    case TssLayout::TSS16:
      return kTss16Rows;
    case TssLayout::TSS32:
      return kTss32Rows;
    case TssLayout::TSS64:
      return kTss64Rows;
  }
  return {};
}

// A field as its name and value; the trap bit is bit 0 of its byte.
std::string TssFieldText(const BYTE* bytes, const TssField& field) {
  ULONGLONG value = LittleEndian(bytes + field.offset, field.bytes);
  if (field.bytes == 1) value &= 1;
  return std::string(field.name) + " " + Hex(value, 2 * field.bytes);
}

}  // namespace

DescriptorFields DecodeDescriptor(const BYTE bytes[16], DescriptorTable table, BOOL longMode) {
  DescriptorFields f = {};
  const bool wideTable = longMode && table == DescriptorTable::INTERRUPTS;
  if (LittleEndian(bytes, 8) == 0) {
    f.kind = Kind::NULL_ENTRY;
    f.sizeBytes = wideTable ? 16 : 8;
    return f;
  }
  f.typeNumber = bytes[5] & 0x1F;
  f.kind = KindOf(f.typeNumber, table, longMode);
  f.sizeBytes = wideTable || (longMode && TraitsOf(f.kind).wide) ? 16 : 8;
  if (f.kind == Kind::RESERVED || f.kind == Kind::UPPER_HALF) return f;
  f.dpl = (bytes[5] >> 5) & 0x3;
  f.present = (bytes[5] & 0x80) != 0;
  const Shape shape = TraitsOf(f.kind).shape;
  if (shape == Shape::SEGMENT || shape == Shape::BASED) {
    DecodeSegmentFields(bytes, longMode, &f);
  } else {
    DecodeGateFields(bytes, &f);
  }
  return f;
}

std::string DescriptorRowText(USHORT selectorOrVector, DescriptorTable table,
                              const DescriptorFields& fields) {
  return EntryNumber(selectorOrVector, table) + " " + FieldsText(fields);
}

std::string AbsentDescriptorRowText(USHORT selectorOrVector, DescriptorTable table) {
  return EntryNumber(selectorOrVector, table) + " -- not present --";
}

// A 32-bit TSS is 0x68 bytes at least.
TssLayout TssLayoutFor(ULONG limit, BOOL longMode) {
  if (longMode) return TssLayout::TSS64;
  return limit < 0x67 ? TssLayout::TSS16 : TssLayout::TSS32;
}

std::vector<std::string> TssRows(const BYTE* bytes, int sizeBytes, TssLayout layout) {
  std::vector<std::string> rows;
  const int secondCol = layout == TssLayout::TSS64 ? 28 : 20;
  const std::span<const TssRow> table = RowsOf(layout);
  for (const TssRow& row : table) {
    const TssField& last = row.second.name ? row.second : row.first;
    if (last.offset + last.bytes > sizeBytes) break;
    std::string text = Hex(row.first.offset, 4) + " " + TssFieldText(bytes, row.first);
    if (row.second.name) text = Padded(text, secondCol) + TssFieldText(bytes, row.second);
    rows.push_back(text);
  }
  return rows;
}

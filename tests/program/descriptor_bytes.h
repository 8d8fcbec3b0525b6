// Descriptors built from the processor's field layout, for the tests of the decoder and of
// the decoded page: segments, system descriptors and gates as their bytes.
#ifndef QUANDREL_TESTS_PROGRAM_DESCRIPTOR_BYTES_H
#define QUANDREL_TESTS_PROGRAM_DESCRIPTOR_BYTES_H

#include <os2.h>

#include <array>

namespace descriptor_bytes {

using Bytes = std::array<BYTE, 16>;

// The entry whose doublewords, lowest first, are d0..d3.
inline Bytes FromDwords(ULONG d0, ULONG d1, ULONG d2 = 0, ULONG d3 = 0) {
  Bytes bytes = {};
  const ULONG dwords[4] = {d0, d1, d2, d3};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<BYTE>(dwords[i / 4] >> (8 * (i % 4)));
  return bytes;
}

// The flags of a descriptor's second doubleword: G, D/B, L, AVL, P, DPL, S and the type.
struct Access {
  bool p = true;
  int dpl = 0;
  bool s = true;
  int type = 0;
  bool g = false;
  bool db = false;
  bool l = false;
  bool avl = false;
};

// The second doubleword's bits 8-23 for access, the limit's bits 19:16 aside.
inline ULONG AccessBits(const Access& a) {
  return ULONG{a.g} << 23 | ULONG{a.db} << 22 | ULONG{a.l} << 21 | ULONG{a.avl} << 20 |
         ULONG{a.p} << 15 | ULONG(a.dpl) << 13 | ULONG{a.s} << 12 | ULONG(a.type) << 8;
}

// A segment, LDT or TSS descriptor: base 31:0 in three pieces, a 20-bit limit in two, and
// for a 16-byte one base 63:32 in the third doubleword.
inline Bytes Segment(ULONGLONG base, ULONG limit, const Access& a) {
  const ULONG low = static_cast<ULONG>(base);
  return FromDwords((low & 0xFFFF) << 16 | (limit & 0xFFFF),
                    (low & 0xFF000000) | (limit & 0xF0000) | AccessBits(a) |
                        ((low >> 16) & 0xFF),
                    static_cast<ULONG>(base >> 32));
}

// A gate: the target's selector and offset (bits 63:32 in the third doubleword), and the
// low byte of the second doubleword (a call gate's parameter count, a 64-bit gate's IST).
inline Bytes Gate(USHORT selector, ULONGLONG offset, int lowByte, const Access& a) {
  const ULONG low = static_cast<ULONG>(offset);
  return FromDwords(ULONG{selector} << 16 | (low & 0xFFFF),
                    (low & 0xFFFF0000) | AccessBits(a) | ULONG(lowByte),
                    static_cast<ULONG>(offset >> 32));
}

// A system descriptor's or gate's access: present, DPL dpl, S clear.
inline Access System(int type, int dpl = 0) { return {true, dpl, false, type}; }

}  // namespace descriptor_bytes

#endif  // QUANDREL_TESTS_PROGRAM_DESCRIPTOR_BYTES_H

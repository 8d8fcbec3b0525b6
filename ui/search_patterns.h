// The patterns of the searches as the user types them and as the viewer keeps them: a
// text, exact or, after the (?i) prefix, with ASCII letters in either case; and the hex
// pattern, bytes of which may be anything.
#ifndef QUANDREL_UI_SEARCH_PATTERNS_H
#define QUANDREL_UI_SEARCH_PATTERNS_H

#include <os2.h>

#include <cstddef>

#include "device/range_search.h"
#include "ui/hex_text.h"

// The prefix of a text whose ASCII letters match in either case; the rest of the text is
// literal, so "(?i)(?i)" looks for "(?i)" in either case.
constexpr CHAR CASELESS_PREFIX[] = "(?i)";
constexpr int CASELESS_PREFIX_CHARS = sizeof CASELESS_PREFIX - 1;

// The most characters a text search looks for, after the prefix where there is one.
constexpr int TEXT_PATTERN_CHARS = 16;
// The most characters the text field holds: the prefix and TEXT_PATTERN_CHARS.
constexpr int TEXT_FIELD_CHARS = CASELESS_PREFIX_CHARS + TEXT_PATTERN_CHARS;

// How many characters of a typed text a search takes: the prefix and up to
// TEXT_PATTERN_CHARS after it, or up to TEXT_PATTERN_CHARS of a text without it.
size_t TakenTextLength(PCSZ text);

// The pattern a text (as TakenTextLength leaves it) looks for: its characters, each
// matching only itself, or after the prefix the rest matching ASCII letters in either
// case. The length is 0 for an empty text and for the prefix alone.
SearchPattern TextPattern(PCSZ text);

// The hex pattern stored in the viewer's state, as the byte field shows it.
HexPattern StoredHexPattern();

// Stores pattern (1 to MAX_HEX_PATTERN_BYTES bytes) as the hex pattern of the viewer's
// state; its bytes past pattern.count are left as they were.
void StoreHexPattern(const HexPattern& pattern);

// The stored hex pattern as the search takes it.
SearchPattern StoredHexSearchPattern();

#endif  // QUANDREL_UI_SEARCH_PATTERNS_H

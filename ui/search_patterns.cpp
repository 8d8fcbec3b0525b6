// The patterns of the searches: the text's prefix and the stored hex pattern.
#include "ui/search_patterns.h"

#include <algorithm>
#include <cstring>

#include "core/view_state.h"

static_assert(TEXT_FIELD_CHARS < SEARCH_TEXT_SIZE, "the stored text holds the whole field");
static_assert(TEXT_PATTERN_CHARS <= SEARCH_PATTERN_MAX, "the search takes the whole text");
static_assert(MAX_HEX_PATTERN_BYTES == HEX_PATTERN_SIZE, "one size of hex pattern");

namespace {

// True when text begins with the caseless prefix.
bool HasCaselessPrefix(PCSZ text) {
  return std::strncmp(text, CASELESS_PREFIX, CASELESS_PREFIX_CHARS) == 0;
}

}  // namespace

// The characters after the prefix count against the limit, the prefix itself does not.
size_t TakenTextLength(PCSZ text) {
  const size_t prefix = HasCaselessPrefix(text) ? CASELESS_PREFIX_CHARS : 0;
  return prefix + std::min(std::strlen(text + prefix), size_t{TEXT_PATTERN_CHARS});
}

// The prefix is taken once; whatever follows it is the pattern.
SearchPattern TextPattern(PCSZ text) {
  const bool caseless = HasCaselessPrefix(text);
  PCSZ literal = caseless ? text + CASELESS_PREFIX_CHARS : text;
  const size_t length = std::min(std::strlen(literal), size_t{TEXT_PATTERN_CHARS});
  SearchPattern pattern =
      ExactPattern(reinterpret_cast<const BYTE*>(literal), static_cast<SHORT>(length));
  pattern.caseless = caseless ? 1 : 0;
  return pattern;
}

// The viewer's state holds the bytes, their care and the count apart.
HexPattern StoredHexPattern() {
  HexPattern pattern = {};
  pattern.count = viewState.hexPatternLen;
  std::copy_n(viewState.hexPattern, pattern.count, pattern.bytes);
  std::copy_n(viewState.hexCare, pattern.count, pattern.care);
  return pattern;
}

// The count first, then the bytes and their care.
void StoreHexPattern(const HexPattern& pattern) {
  viewState.hexPatternLen = pattern.count;
  std::copy_n(pattern.bytes, pattern.count, viewState.hexPattern);
  std::copy_n(pattern.care, pattern.count, viewState.hexCare);
}

// The stored bytes with their care.
SearchPattern StoredHexSearchPattern() {
  const HexPattern stored = StoredHexPattern();
  SearchPattern pattern = ExactPattern(stored.bytes, static_cast<SHORT>(stored.count));
  std::copy_n(stored.care, stored.count, pattern.care);
  return pattern;
}

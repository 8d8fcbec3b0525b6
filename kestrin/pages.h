// The host's memory pages: their size, and addresses and lengths rounded to them. Every
// mapping of a source is made in whole pages.
#ifndef QUANDREL_KESTRIN_PAGES_H
#define QUANDREL_KESTRIN_PAGES_H

#include <cstdint>

namespace kestrin {

// The host's page size in bytes, a power of two. Once it has been asked outside a signal
// handler, asking it inside one is safe.
uint64_t PageBytes();

// value rounded down and up to a whole number of pages (safe in a signal handler as
// PageBytes is).
uint64_t PageDown(uint64_t value);
uint64_t PageUp(uint64_t value);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_PAGES_H

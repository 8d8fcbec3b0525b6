// The host's page size, asked of the system once.
#include "kestrin/pages.h"

#include <unistd.h>

namespace kestrin {

uint64_t PageBytes() {
  static const uint64_t bytes = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

uint64_t PageDown(uint64_t value) { return value & ~(PageBytes() - 1); }

uint64_t PageUp(uint64_t value) { return PageDown(value + PageBytes() - 1); }

}  // namespace kestrin

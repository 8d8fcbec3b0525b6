// The range search over the device's mappings.
#include "device/range_search.h"

#include <cstdint>
#include <cstring>

#include "core/view_state.h"

// The inner loop: one block compare per position, stopping at the first differing byte.
USHORT ScanChunk(FARPTR chunk, ULONG n, const BYTE* pattern, SHORT length, ULONG* offset) {
  if (length <= 0 || n == 0) return 0;
  size_t len = static_cast<size_t>(length);
  const BYTE* bytes = ResolveFarPtr(chunk, n + len - 1);
  if (!bytes) return 0;
  for (ULONG p = 0; p < n; ++p) {
    if (std::memcmp(bytes + p, pattern, len) == 0) {
      *offset = OFFSETOF(chunk) + p;
      return 1;
    }
  }
  return 0;
}

// Walks the range in chunks of SEARCH_CHUNK_SIZE positions, one mapping per chunk.
USHORT SearchPhysRange(PhysAddr start, PhysAddr end, const BYTE* pattern, SHORT length,
                       PhysAddr* found) {
  // The number of positions p with start <= p and p + length - 1 <= end.
  ULONG positions = 0;
  if (static_cast<int64_t>(end) + 1 >= static_cast<int64_t>(start) + length) {
    positions = end - start - static_cast<ULONG>(static_cast<LONG>(length)) + 2;
  }
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  PhysAddr chunkBase = start;
  FARPTR chunkPtr = 0;
  MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
  USHORT matched = 0;
  ULONG matchOffset = 0;
  PhysAddr scannedBase = start;
  while (positions != 0 && !matched) {
    ULONG n = positions >= SEARCH_CHUNK_SIZE ? SEARCH_CHUNK_SIZE : positions;
    positions -= n;
    matched = ScanChunk(chunkPtr, n, pattern, length, &matchOffset);
    scannedBase = chunkBase;
    MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
    chunkBase += n;
    MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
  }
  *found = matched ? scannedBase + matchOffset : 0;
  MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  return matched;
}

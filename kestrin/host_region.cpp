// Reserved host memory for mapped sources, guarded against a shrinking file.
#include "kestrin/host_region.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "kestrin/pages.h"

namespace kestrin {
namespace {

// Reserves length bytes of address space at `at` (nullptr: anywhere) that cost no memory
// (they read 0 until something is put there).
void* ReserveAt(void* at, uint64_t length) {
  int fixed = at ? MAP_FIXED : 0;
  return mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
}

// Reserves length bytes of address space anywhere, beginning at a multiple of
// kRegionAlignBytes, so that a file mapped at its own offsets into the region lies on the
// host's large pages where the host's cache holds it in them.
void* ReserveAligned(uint64_t length) {
  const uint64_t slack = kRegionAlignBytes - PageBytes();
  void* p = ReserveAt(nullptr, length + slack);
  if (p == MAP_FAILED) return p;
  BYTE* const reserved = static_cast<BYTE*>(p);
  const uint64_t past = reinterpret_cast<uintptr_t>(reserved) % kRegionAlignBytes;
  const uint64_t head = past == 0 ? 0 : kRegionAlignBytes - past;
  if (head > 0) munmap(reserved, head);
  if (slack > head) munmap(reserved + head + length, slack - head);
  return reserved + head;
}

}  // namespace

bool MapShared(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  void* p = mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(offset));
  return p != MAP_FAILED;
}

std::unique_ptr<HostRegion> HostRegion::Reserve(uint64_t size, uint64_t tail, std::string* why,
                                                 PatchKind kind) {
  uint64_t length = PageUp(size) + PageUp(tail);
  void* p = ReserveAligned(length);
  if (p == MAP_FAILED) {
    *why = std::string("no room in the host's address space: ") + std::strerror(errno);
    return nullptr;
  }
  auto record = std::make_unique<PatchRecord>(kind == PatchKind::kPage ? length / PageBytes() : 0);
  int slot = GuardRange(p, length, kind, record.get(), why);
  if (slot < 0) {
    munmap(p, length);
    return nullptr;
  }
  return std::unique_ptr<HostRegion>(
      new HostRegion(static_cast<BYTE*>(p), length, slot, std::move(record)));
}

HostRegion::HostRegion(BYTE* base, uint64_t length, int guard_slot,
                       std::unique_ptr<PatchRecord> record)
    : base_(base), length_(length), guard_slot_(guard_slot), record_(std::move(record)) {}

// Gives the address space back and stops guarding it.
HostRegion::~HostRegion() {
  UnguardRange(guard_slot_);
  munmap(base_, length_);
}

bool HostRegion::Vacate(uint64_t at, uint64_t length) {
  return length == 0 || ReserveAt(base_ + at, length) != MAP_FAILED;
}

bool HostRegion::HasPatchedPages() const { return record_->Any(); }

uint64_t HostRegion::LowestPatched() const {
  const uint64_t page = record_->LowestPage();
  return page == UINT64_MAX ? UINT64_MAX : page * PageBytes();
}

bool HostRegion::Spoiled() const { return record_->Spoiled(); }

void HostRegion::Release(uint64_t at, uint64_t length) {
  if (length > 0) madvise(base_ + at, length, MADV_DONTNEED);
}

void HostRegion::RemapPatched(int fd, uint64_t file_bytes) {
  const uint64_t page = PageBytes();
  record_->Clear([&](uint64_t index) {
    const uint64_t at = index * page;
    if (at + page > file_bytes) return false;
    if (MapShared(base_ + at, page, fd, at)) return true;
    FillUnpopulated(at, page);  // a refused fixed mapping may leave a gap
    return false;
  });
}

bool HostRegion::FillUnpopulated(uint64_t at, uint64_t length) {
  if (length == 0) return true;
  void* p = mmap(base_ + at, length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  std::memset(p, 0xFF, length);
  return true;
}

}  // namespace kestrin

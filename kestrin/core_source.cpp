// An ELF core file of a whole machine, the parts its segments hold mapped end to end, its
// segments resolved into a space.
#include "kestrin/core_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "kestrin/host_file.h"
#include "kestrin/page_walk.h"
#include "kestrin/pages.h"

namespace kestrin {
namespace {

// The file's bytes by pread, for the parser.
class FileReader final : public ByteReader {
 public:
  FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    return ReadUpTo(fd_, offset, out, length) == length;
  }

 private:
  int fd_;
  uint64_t size_;
};

// The parts of the file that the segments hold.
std::vector<FileRange> HeldRanges(const std::vector<SpacePiece>& segments) {
  std::vector<FileRange> ranges;
  for (const SpacePiece& s : segments) {
    ranges.push_back({s.file_offset, std::min(s.file_bytes, s.memory_bytes)});
  }
  return ranges;
}

}  // namespace

// The image's bytes by pread at the file offsets they stand for, which reads what a
// truncation left and fails past it where a mapping would fault.
class CoreSource::Reader final : public ByteReader {
 public:
  Reader(int fd, const FileImage& image) : fd_(fd), image_(image) {}
  uint64_t size() const override { return image_.bytes(); }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    return ReadUpTo(fd_, image_.FileOffset(offset), out, length) == length;
  }

 private:
  int fd_;
  const FileImage& image_;
};

std::unique_ptr<CoreSource> CoreSource::Open(const std::string& path, std::string* why) {
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(path, FileKind::kRegular, Links::kFollow, &st, &failure);
  if (fd < 0) {
    *why = FailureLine(path, FileKind::kRegular, failure);
    return nullptr;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  ElfCore core;
  std::string reason;
  std::unique_ptr<CoreSource> source;
  try {
    if (!ParseElfCore(FileReader(fd, size), &core, &reason)) {
      *why = "KESTRIN: core:" + path + ": " + reason;
      close(fd);
      return nullptr;
    }
    source.reset(new CoreSource(path, fd, size, std::move(core)));
  } catch (const std::bad_alloc&) {
    close(fd);  // the installation tells of the failure
    throw;
  }
  if (!source->MapImage(source->held_, &reason)) {
    *why = FailureLine(path, FileKind::kRegular, {FileFailure::Fault::kMap, reason});
    return nullptr;
  }
  return source;
}

// Lays the parts of the file that the segments hold out as the image and resolves the
// segments at their offsets in it; the list of segments goes.
CoreSource::CoreSource(std::string path, int fd, uint64_t size, ElfCore core)
    : path_(std::move(path)),
      fd_(fd),
      size_(size),
      image_(HeldRanges(core.segments), kMostMappings),
      pieces_(std::vector<SpacePiece>()),
      cpus_(core.cpus),
      long_mode_(core.long_mode()),
      reader_(std::make_unique<Reader>(fd, image_)),
      held_(image_.bytes()) {
  std::vector<SpacePiece> segments = std::move(core.segments);
  for (SpacePiece& s : segments) s.file_offset = image_.ImageOffset(s.file_offset);
  pieces_ = PieceMap(segments);
}

// Gives the mappings back before the file they show.
CoreSource::~CoreSource() {
  region_.reset();
  close(fd_);
}

// Asks the file's size; a file that shrank, or a mapping that the guard patched, has the
// image mapped anew up to the first byte lost.
void CoreSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {
  const uint64_t size = size_;
  SeeCut();
  if (size_ == size && !region_->HasPatchedPages()) return;
  std::string reason;
  if (!MapImage(held_, &reason)) {
    report_.Report(FailureLine(path_, FileKind::kRegular, {FileFailure::Fault::kMap, reason}));
  }
}

// Maps the image's stretches, the pages that hold its first held bytes, into a region of
// their own that takes the place of the last; false with the system's words in *why, and
// the last region kept, when the host refuses.
bool CoreSource::MapImage(uint64_t held, std::string* why) {
  // A window of address space after the image keeps the region whole when the image is
  // empty (a dump without file bytes).
  std::unique_ptr<HostRegion> region =
      HostRegion::Reserve(image_.bytes(), kTailBytes, why, PatchKind::kOnward);
  if (!region) return false;
  const uint64_t mapped = PageUp(held);
  for (const Stretch& s : image_.stretches()) {
    if (s.image_offset >= mapped) break;
    const uint64_t length = std::min(s.length, mapped - s.image_offset);
    if (!MapShared(region->base() + s.image_offset, length, fd_, s.file_offset)) {
      *why = std::strerror(errno);
      return false;
    }
  }
  region_ = std::move(region);
  return true;
}

// Asks the file's size again once the guard has patched a page that was held: a cut seen
// once makes every later window past it a hole, whatever order the segments lie in.
uint64_t CoreSource::FileHeldBytes() const {
  if (region_->Spoiled()) return 0;
  if (region_->LowestPatched() < held_) SeeCut();
  return held_;
}

// Takes in how far the file is held now: its size, and the lowest page the guard patched
// (which lay past the file's end when it was patched).
void CoreSource::SeeCut() const {
  struct stat st;
  if (fstat(fd_, &st) == 0) size_ = std::min(size_, static_cast<uint64_t>(st.st_size));
  held_ = std::min({held_, image_.ImageOffset(size_), region_->LowestPatched()});
}

// Gives back the pages of the image that the file extents from address on show, joining
// the runs of pages that follow one another in the image.
void CoreSource::Release(uint64_t address, uint64_t length) {
  if (region_->Spoiled()) return;
  const uint64_t end = address + length;
  const uint64_t held = FileHeldBytes();
  const std::vector<Extent>& extents = pieces_.extents();
  auto it = std::upper_bound(extents.begin(), extents.end(), address,
                             [](uint64_t a, const Extent& e) { return a < e.end(); });
  uint64_t from = 0, to = 0;  // the run of pages gathered
  for (; it != extents.end() && it->start < end; ++it) {
    if (it->kind != Extent::Kind::kFile) continue;
    const uint64_t begin = std::max(address, it->start), until = std::min(end, it->end());
    const uint64_t first = PageDown(it->file_offset + (begin - it->start));
    const uint64_t last = PageUp(std::min(held, it->file_offset + (until - it->start)));
    if (first >= last) continue;
    if (first > to || last < from) {
      region_->Release(from, to - from);
      from = first;
      to = last;
    } else {
      from = std::min(from, first);
      to = std::max(to, last);
    }
  }
  region_->Release(from, to - from);
}

// Walks the dump's page tables from the CPU's registers to the table's base.
USHORT CoreSource::FindTable(DescriptorTable table, size_t cpu, uint64_t* address) {
  CpuState state;
  if (ReadCpu(cpu, &state) != NO_ERROR) return ERROR_BAD_COMMAND;
  const PagingRegisters& registers = state.paging;
  uint64_t linear = 0;
  const USHORT rc = TableBase(state, table, &linear);
  if (rc != NO_ERROR) return rc;
  const Walk walk = TranslateLinear(registers, linear, [this](uint64_t phys, uint64_t* value) {
    return ReadPhysical(pieces_, *reader_, phys, value, sizeof(*value));
  });
  if (walk.end != WalkEnd::kPhysical) return ERROR_BAD_COMMAND;
  *address = walk.physical;
  return NO_ERROR;
}

USHORT CoreSource::CountCpus(size_t* count) {
  if (cpus_.empty()) return ERROR_BAD_COMMAND;
  *count = cpus_.size();
  return NO_ERROR;
}

// The note's registers, in long mode as the ELF machine says.
USHORT CoreSource::ReadCpu(size_t cpu, CpuState* state) {
  if (cpu >= cpus_.size()) return ERROR_BAD_COMMAND;
  const CoreCpuState& note = cpus_[cpu];
  *state = {{note.cr0, note.cr3, note.cr4, long_mode_}, true, note.gdt_base, note.gdt_limit,
            note.idt_base, note.idt_limit, note.tr, note.ldtr};
  return NO_ERROR;
}

uint64_t CoreSource::LastAddress() const { return kestrin::LastAddress(pieces_.end()); }

}  // namespace kestrin

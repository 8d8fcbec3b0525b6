// An ELF core file of a whole machine, mapped once, its segments resolved into a space.
#include "kestrin/core_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kestrin/host_file.h"
#include "kestrin/page_walk.h"

namespace kestrin {

// The file's bytes by pread, which reads what a truncation left and fails past it where
// a mapping would fault.
class CoreSource::Reader final : public ByteReader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t length) const override {
    return ReadUpTo(fd_, offset, out, length) == length;
  }

 private:
  int fd_;
  uint64_t size_;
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
  if (!ParseElfCore(Reader(fd, size), &core, &reason)) {
    *why = "KESTRIN: core:" + path + ": " + reason;
    close(fd);
    return nullptr;
  }
  std::unique_ptr<CoreSource> source(new CoreSource(fd, size, std::move(core)));
  source->region_ = HostRegion::Reserve(size, kTailBytes, &reason);
  if (!source->region_) {
    *why = FailureLine(path, FileKind::kRegular, {FileFailure::Fault::kMap, reason});
    return nullptr;
  }
  if (!MapShared(source->region_->base(), size, fd, 0)) {
    *why = FailureLine(path, FileKind::kRegular, {FileFailure::Fault::kMap, std::strerror(errno)});
    return nullptr;
  }
  return source;
}

CoreSource::CoreSource(int fd, uint64_t size, ElfCore core)
    : fd_(fd),
      reader_(std::make_unique<Reader>(fd, size)),
      core_(std::move(core)),
      shown_(core_.segments),
      all_(core_.segments, UINT64_MAX) {}

// Gives the mapping back before the file it shows.
CoreSource::~CoreSource() {
  region_.reset();
  close(fd_);
}

void CoreSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {}

// Walks the dump's page tables from the first CPU's registers to the table's base.
USHORT CoreSource::FindTable(DescriptorTable table, ULONG* address) {
  if (!core_.cpu) return ERROR_BAD_COMMAND;
  const CoreCpuState& cpu = *core_.cpu;
  const PagingRegisters registers = {cpu.cr0, cpu.cr3, cpu.cr4, core_.long_mode()};
  const uint64_t linear = table == DescriptorTable::kGdt ? cpu.gdt_base : cpu.idt_base;
  const Walk walk = TranslateLinear(registers, linear, [this](uint64_t phys, uint64_t* value) {
    return ReadPhysical(all_, *reader_, phys, value, sizeof(*value));
  });
  if (walk.end != WalkEnd::kPhysical) return ERROR_BAD_COMMAND;
  *address = static_cast<ULONG>(walk.physical);
  return NO_ERROR;
}

ULONG CoreSource::LastAddress() const {
  return static_cast<ULONG>(kestrin::LastAddress(shown_.end()));
}

}  // namespace kestrin

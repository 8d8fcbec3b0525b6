// The host's /dev/mem, mapped once where the kernel allows it.
#include "kestrin/devmem_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace kestrin {
namespace {

// The first try at mapping covers one block; a refused block is tried page by page.
constexpr uint64_t kBlockBytes = 0x10000;

}  // namespace

std::unique_ptr<DevMemSource> DevMemSource::Open(const char* path, std::string* why, MapFn map) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    *why = std::string("KESTRIN: cannot open ") + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) *why += " (reading the host's memory needs root)";
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    *why = std::string("KESTRIN: ") + path + " is not a character device";
    close(fd);
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<HostRegion> region = HostRegion::Reserve(kWindowBytes, kTailBytes, &reason);
  if (!region || !region->FillUnpopulated(0, region->length())) {
    *why = std::string("KESTRIN: cannot map ") + path + ": " +
           (region ? std::string(std::strerror(errno)) : reason);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<DevMemSource> source(new DevMemSource(fd, std::move(region)));
  uint64_t page = PageBytes();
  for (uint64_t block = 0; block < kWindowBytes; block += kBlockBytes) {
    if (source->MapOrFill(block, kBlockBytes, map)) continue;
    for (uint64_t at = block; at < block + kBlockBytes; at += page) {
      if (!source->MapOrFill(at, page, map)) ++source->refused_pages_;
    }
  }
  return source;
}

DevMemSource::DevMemSource(int fd, std::unique_ptr<HostRegion> region)
    : fd_(fd), region_(std::move(region)) {}

DevMemSource::~DevMemSource() {
  region_.reset();
  close(fd_);
}

HostView DevMemSource::View() const { return HostView{region_->base(), kWindowBytes}; }

// The mapping shows the host's memory as it is; there is nothing to follow.
void DevMemSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {}

// The host's descriptor tables are not found through /dev/mem.
USHORT DevMemSource::FindTable(DescriptorTable /*table*/, ULONG* /*address*/) {
  return ERROR_BAD_COMMAND;
}

// Maps the physical range at..at+length; when the kernel refuses, the range reads 0xFF
// again (a refused fixed mapping may have taken away what was there) and false returns.
bool DevMemSource::MapOrFill(uint64_t at, uint64_t length, MapFn map) {
  if (map(region_->base() + at, length, fd_, at)) return true;
  region_->FillUnpopulated(at, length);
  return false;
}

}  // namespace kestrin

// A memory file mapped read-only, followed at its path while it changes.
#include "kestrin/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestrin/report.h"
#include "os2/boot/platform.h"

namespace kestrin {
namespace {

// The most of a file that is in view: the 32-bit physical address space.
constexpr uint64_t kMaxMappedBytes = uint64_t{1} << 32;

}  // namespace

// Opening never waits: a FIFO or a device at the path is refused, not waited for.
std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = "KESTRIN: cannot open " + Printable(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<FileSource> source(new FileSource(path, fd));
  std::string reason;
  if (!source->MapFile(&reason)) {
    *why = "KESTRIN: " + reason;
    return nullptr;
  }
  return source;
}

FileSource::FileSource(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

FileSource::~FileSource() {
  region_.reset();
  close(fd_);
}

HostView FileSource::View() const { return HostView{region_->base(), mapped_size_}; }

// Follows the file at the path: a new file there, a new size, or new bytes in the copy of
// the last partial page.
void FileSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {
  if (ReplacedAtPath()) return;
  struct stat st;
  if (fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) != file_size_) {
    std::string why;
    if (!MapFile(&why)) Report("KESTRIN: " + why);
    return;
  }
  RefreshPartialPage();
}

// A file holds no processor state.
USHORT FileSource::FindTable(DescriptorTable /*table*/, ULONG* /*address*/) {
  return ERROR_BAD_COMMAND;
}

// Maps fd_ at its present size into a new region: whole pages shared from the file, the
// last partial page as a copy, then the 0xFF tail. The old region stays on failure.
bool FileSource::MapFile(std::string* why) {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *why = "cannot read the size of " + Printable(path_) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = Printable(path_) + " is not a regular file";
    return false;
  }
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  uint64_t mapped_size = std::min(file_size, kMaxMappedBytes);
  std::string reason;
  std::unique_ptr<HostRegion> region = HostRegion::Reserve(mapped_size, kTailBytes, &reason);
  if (!region) {
    *why = "cannot map " + Printable(path_) + ": " + reason;
    return false;
  }
  uint64_t full_pages = mapped_size / PageBytes() * PageBytes();
  if ((full_pages > 0 && !MapShared(region->base(), full_pages, fd_, 0)) ||
      !region->FillUnpopulated(full_pages, region->length() - full_pages)) {
    *why = "cannot map " + Printable(path_) + ": " + std::strerror(errno);
    return false;
  }
  region_ = std::move(region);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  file_size_ = file_size;
  mapped_size_ = mapped_size;
  full_pages_ = full_pages;
  RefreshPartialPage();
  return true;
}

// Copies the bytes of the file's last partial page; what the file no longer holds reads 0xFF.
void FileSource::RefreshPartialPage() {
  uint64_t partial = mapped_size_ - full_pages_;
  if (partial == 0) return;
  BYTE* at = region_->base() + full_pages_;
  ssize_t got = pread(fd_, at, partial, static_cast<off_t>(full_pages_));
  uint64_t kept = got > 0 ? static_cast<uint64_t>(got) : 0;
  std::memset(at + kept, 0xFF, partial - kept);
}

// Opens and maps a different regular file found at the path; false when there is none,
// or when it cannot be opened or mapped (the old file then stays in view).
bool FileSource::ReplacedAtPath() {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_dev == device_ && st.st_ino == inode_) return false;
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Report("KESTRIN: cannot open " + Printable(path_) + ": " + std::strerror(errno));
    return false;
  }
  int old_fd = fd_;
  fd_ = fd;
  std::string why;
  if (!MapFile(&why)) {
    fd_ = old_fd;
    close(fd);
    Report("KESTRIN: " + why);
    return false;
  }
  close(old_fd);
  return true;
}

// Reports a failure of a later Update once, not on every Update while it lasts.
void FileSource::Report(const std::string& line) {
  if (line == last_report_) return;
  last_report_ = line;
  os2::PlatformReportError(line);
}

}  // namespace kestrin

// A file mapped read-only into a guarded host region, followed by device and inode.
#include "kestrin/followed_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestrin/memory_source.h"
#include "kestrin/pages.h"

namespace kestrin {
namespace {

// Shows begin..end of the region from the file where the file's whole pages (the first
// whole bytes) reach, 0xFF beyond.
bool ShowFile(HostRegion& region, int fd, uint64_t whole, uint64_t begin, uint64_t end) {
  uint64_t split = std::clamp(whole, begin, end);
  return (split == begin || MapShared(region.base() + begin, split - begin, fd, begin)) &&
         region.FillUnpopulated(split, end - split);
}

}  // namespace

FollowedFile::FollowedFile(const Shape& shape) : shape_(shape) {}

// Gives the view back before the file it shows.
FollowedFile::~FollowedFile() {
  region_.reset();
  if (fd_ >= 0) close(fd_);
}

bool FollowedFile::Adopt(int fd, FileFailure* failure) {
  if (!MapDescriptor(fd, failure)) {
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

bool FollowedFile::MapAgain(FileFailure* failure) { return MapDescriptor(fd_, failure); }

FollowedFile::AtPath FollowedFile::Look(const std::string& path) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AtPath::kNoFile;
  return InView(st) ? AtPath::kSameFile : AtPath::kOtherFile;
}

bool FollowedFile::InView(const struct stat& st) const {
  return fd_ >= 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool FollowedFile::Resized() const {
  struct stat st;
  return fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) != size_;
}

void FollowedFile::RestorePatched() {
  struct stat st;
  if (!region_ || !region_->HasPatchedPages() || fstat(fd_, &st) != 0) return;
  region_->RemapPatched(fd_, std::min(static_cast<uint64_t>(st.st_size), whole_page_bytes_));
}

void FollowedFile::Release(uint64_t offset, uint64_t length) {
  if (!region_ || region_->HasPatchedPages()) return;
  const uint64_t end = offset + length;
  auto give_back = [&](uint64_t begin, uint64_t until) {  // page-aligned bounds
    const uint64_t from = std::max(begin, offset), to = std::min(until, end);
    if (from < to) region_->Release(PageDown(from), PageUp(to) - PageDown(from));
  };
  give_back(0, std::min(whole_page_bytes_, shape_.hole_begin));
  give_back(shape_.hole_end, whole_page_bytes_);
}

// Maps fd at its present size into a new region laid out as the shape says, and makes it
// the view; the old region stays on failure.
bool FollowedFile::MapDescriptor(int fd, FileFailure* failure) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *failure = {FileFailure::Fault::kSize, std::strerror(errno)};
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t file_bytes = std::min(size, shape_.max_file_bytes);
  uint64_t whole = PageDown(file_bytes);
  uint64_t view_bytes = std::max(file_bytes, shape_.min_view_bytes);
  std::string reason;
  std::unique_ptr<HostRegion> region = HostRegion::Reserve(view_bytes, kTailBytes, &reason);
  if (!region) {
    *failure = {FileFailure::Fault::kMap, reason};
    return false;
  }
  uint64_t hole = shape_.hole_end - shape_.hole_begin;
  if (!ShowFile(*region, fd, whole, 0, shape_.hole_begin) ||
      !region->FillUnpopulated(shape_.hole_begin, hole) ||
      !ShowFile(*region, fd, whole, shape_.hole_end, region->length())) {
    *failure = {FileFailure::Fault::kMap, std::strerror(errno)};
    return false;
  }
  region_ = std::move(region);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size_ = size;
  view_bytes_ = view_bytes;
  file_bytes_ = file_bytes;
  whole_page_bytes_ = whole;
  return true;
}

}  // namespace kestrin

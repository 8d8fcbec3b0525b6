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
  // Clamping lets one call serve a range on either side of the file's end: with whole 8192, a
  // range 0..12288 splits at 8192, while a range starting at 16384 splits at its own start and is
  // only filled. That empty case skips MapShared, since mmap refuses a zero length.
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
  // Compares with the full size, not the capped file_bytes_; a failed fstat counts as unchanged.
  return fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) != size_;
}

void FollowedFile::RestorePatched() {
  struct stat st;
  if (!region_ || !region_->HasPatchedPages() || fstat(fd_, &st) != 0) return;
  // The lower bound wins: no page past the file's present end is mapped, nor the last partial
  // page, which must stay a private copy.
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

bool FollowedFile::StretchAt(uint64_t offset, Stretch* stretch) const {
  if (!region_ || region_->HasPatchedPages()) return false;
  const off_t data = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) {
    // No data at or after offset: a hole up to the file's end, if offset lies before it.
    struct stat st;
    if (errno != ENXIO || fstat(fd_, &st) != 0) return false;
    const uint64_t end = std::min(static_cast<uint64_t>(st.st_size), file_bytes_);
    if (offset >= end) return false;
    *stretch = {true, end};
    return true;
  }
  if (static_cast<uint64_t>(data) > offset) {
    *stretch = {true, std::min(static_cast<uint64_t>(data), file_bytes_)};
    return true;
  }
  const off_t hole = lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
  if (hole < 0 || static_cast<uint64_t>(hole) <= offset) return false;
  *stretch = {false, std::min(static_cast<uint64_t>(hole), file_bytes_)};
  return true;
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

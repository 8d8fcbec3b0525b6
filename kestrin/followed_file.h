// A regular file mapped read-only and shared into host memory, known by its device and
// inode, so that its owner can tell when another file has taken its place at a path or
// when it has changed size, and map it anew.
//
// The owner opens the file (host_file.h) and hands its descriptor over (Adopt). The view
// holds the file's bytes from offset 0, at most Shape::max_file_bytes of them, and is at
// least Shape::min_view_bytes long. The file's whole pages are mapped shared, so a change
// made to them shows at once; every other byte of the view (the file's last partial page,
// the hole of the shape, everything past the file) and the kTailBytes after it read 0xFF
// and are private memory that the owner may write. Pages that a truncation takes away
// read 0xFF (host_region.h) until the file covers them again and the owner asks for them
// (RestorePatched). Mapping anew moves the view; when it fails, the file and the view that
// were there stay.
#ifndef QUANDREL_KESTRIN_FOLLOWED_FILE_H
#define QUANDREL_KESTRIN_FOLLOWED_FILE_H

#include <os2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kestrin/host_file.h"
#include "kestrin/host_region.h"

namespace kestrin {

class FollowedFile {
 public:
  // How the file is laid out in the view. The hole, page-aligned and within
  // min_view_bytes, is never mapped from the file (begin == end: no hole).
  struct Shape {
    uint64_t max_file_bytes = 0;
    uint64_t min_view_bytes = 0;
    uint64_t hole_begin = 0;
    uint64_t hole_end = 0;
  };

  // What stands at a path, seen against the file in view.
  enum class AtPath { kNoFile, kSameFile, kOtherFile };

  // A stretch of the file from an offset on: a hole (it stores none of its bytes, which
  // read 0) or data, up to end.
  struct Stretch {
    bool hole = false;
    uint64_t end = 0;
  };

  // A followed file with nothing in view yet.
  explicit FollowedFile(const Shape& shape);
  ~FollowedFile();
  FollowedFile(const FollowedFile&) = delete;
  FollowedFile& operator=(const FollowedFile&) = delete;

  // Maps the regular file open read-only at fd in place of the file in view, and keeps fd
  // open for as long as the file is in view; false with *failure when it cannot, and fd is
  // closed. The descriptor is the followed file's either way.
  bool Adopt(int fd, FileFailure* failure);
  // Maps the file in view anew at its present size; false with *failure when it cannot.
  bool MapAgain(FileFailure* failure);

  // Whether a regular file stands at path, and whether it is the file in view.
  AtPath Look(const std::string& path) const;
  // True when st, the status of a file, is the status of the file in view.
  bool InView(const struct stat& st) const;
  // True when the file in view no longer has the size it was mapped at.
  bool Resized() const;
  // Maps the pages that read 0xFF since a truncation took them away anew where the file
  // covers them again (a truncation brief enough to leave the size as it was); asks the
  // file's size only when there are such pages.
  void RestorePatched();
  // Gives back the host memory of the view's bytes from offset, length of them, where
  // they are the file's whole pages mapped shared (HostRegion::Release): the pages that
  // hold those bytes, unless the guard has patched pages, which are private.
  void Release(uint64_t offset, uint64_t length);
  // What the file in view stores from offset (below file_bytes()) on, as the host tells
  // it now (lseek's SEEK_DATA and SEEK_HOLE, and the file's size where no data follows),
  // up to file_bytes() at most; false where the host cannot tell, past the file's present
  // end, and while the guard has patched pages (they read 0xFF, not 0).
  bool StretchAt(uint64_t offset, Stretch* stretch) const;

  // The first byte of the view and its length (valid once a map has succeeded).
  BYTE* base() const { return region_->base(); }
  uint64_t view_bytes() const { return view_bytes_; }
  // The bytes of the file in view, and how many of them are whole pages mapped shared.
  uint64_t file_bytes() const { return file_bytes_; }
  uint64_t whole_page_bytes() const { return whole_page_bytes_; }
  // The open file in view, -1 before the first map.
  int fd() const { return fd_; }

 private:
  bool MapDescriptor(int fd, FileFailure* failure);

  Shape shape_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;  // the file's size when it was mapped
  uint64_t view_bytes_ = 0;
  uint64_t file_bytes_ = 0;
  uint64_t whole_page_bytes_ = 0;
  std::unique_ptr<HostRegion> region_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_FOLLOWED_FILE_H

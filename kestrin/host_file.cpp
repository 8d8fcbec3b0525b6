// Opening, naming the failures of and reading the host's files.
#include "kestrin/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

// Whether the status st is of a file of kind.
bool IsOfKind(const struct stat& st, FileKind kind) {
  return kind == FileKind::kRegular ? S_ISREG(st.st_mode) : S_ISCHR(st.st_mode);
}

// What a file of kind is, after "is not".
const char* KindWords(FileKind kind) {
  return kind == FileKind::kRegular ? "a regular file" : "a character device";
}

}  // namespace

int OpenHostFile(const std::string& path, FileKind kind, Links links, struct stat* st,
                 FileFailure* failure) {
  const int no_follow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow);
  if (fd < 0) {
    *failure = {FileFailure::Fault::kOpen, std::strerror(errno), errno};
    return -1;
  }
  if (fstat(fd, st) != 0) {
    *failure = {FileFailure::Fault::kSize, std::strerror(errno)};
  } else if (!IsOfKind(*st, kind)) {
    *failure = {FileFailure::Fault::kKind, ""};
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

std::string FailureReason(const FileWords& words, FileKind kind, const FileFailure& failure) {
  switch (failure.fault) {
    case FileFailure::Fault::kOpen:
      return "cannot open " + words.name + ": " + failure.detail;
    case FileFailure::Fault::kSize:
      return "cannot read the size of " + words.name + ": " + failure.detail;
    case FileFailure::Fault::kKind:
      return words.kind_name + " is not " + KindWords(kind);
    case FileFailure::Fault::kMap:
      break;
  }
  return "cannot map " + words.name + ": " + failure.detail;
}

std::string FailureLine(const std::string& path, FileKind kind, const FileFailure& failure) {
  return "KESTRIN: " + FailureReason({path, path}, kind, failure);
}

size_t ReadUpTo(int fd, uint64_t offset, void* out, size_t length) {
  auto* bytes = static_cast<BYTE*>(out);
  size_t have = 0;
  while (have < length) {
    ssize_t got = pread(fd, bytes + have, length - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  return have;
}

void CopyOrFill(int fd, uint64_t offset, BYTE* at, size_t length) {
  size_t kept = fd >= 0 ? ReadUpTo(fd, offset, at, length) : 0;
  if (kept < length) std::memset(at + kept, 0xFF, length - kept);
}

}  // namespace kestrin

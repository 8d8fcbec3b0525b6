// The process's arguments read from a file in the kernel's form.
#include "os2/boot/process_arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os2 {

std::vector<std::string> SplitArguments(std::string_view bytes) {
  std::vector<std::string> args;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    args.emplace_back(bytes.substr(0, end));
    // With no NUL left, end is npos and end + 1 would wrap to 0, removing nothing and looping
    // forever. The bytes "a\0\0b" give "a", "" and "b".
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return args;
}

bool ReadProcessArguments(const char* path, std::vector<std::string>* args, std::string* why) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  std::string bytes;
  // A failed open counts as a failed read, so one check below reports both.
  ssize_t got = fd < 0 ? -1 : 0;
  if (fd >= 0) {
    char chunk[4096];
    // A read interrupted by a signal is tried again; 0 ends the loop at end of file.
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) bytes.append(chunk, static_cast<size_t>(got));
    }
  }
  // Kept before close, which may overwrite errno.
  const int error = errno;
  if (fd >= 0) close(fd);
  if (got < 0) {
    *why = std::string("cannot read the command line from ") + path + ": " + std::strerror(error);
    return false;
  }
  *args = SplitArguments(bytes);
  return true;
}

}  // namespace os2

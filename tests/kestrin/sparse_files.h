// Whether a directory's filesystem holds sparse files as the tests of spaces of many GB
// need them: the bytes never written take no room, and the host tells where the holes
// are (lseek's SEEK_DATA). For the driver's tests, the program's, the end-to-end ones and
// the benchmarks.
#ifndef QUANDREL_TESTS_KESTRIN_SPARSE_FILES_H
#define QUANDREL_TESTS_KESTRIN_SPARSE_FILES_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrin_test {

// Why the filesystem of directory dir cannot hold the sparse files a test makes: it
// stores the bytes that were never written, or does not tell where a file's holes are;
// "" when it can. A test that needs them skips with the line.
inline std::string SparseFilesMissing(const std::string& dir) {
  std::string path = dir + "/sparse-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "cannot make a file in " + dir + ": " + std::strerror(errno);
  unlink(path.c_str());
  constexpr off_t kAt = off_t{1} << 30;
  const bool written = pwrite(fd, "x", 1, kAt) == 1;
  struct stat st;
  const bool sparse = written && fstat(fd, &st) == 0 && st.st_blocks * 512 < kAt;
  const off_t data = lseek(fd, 0, SEEK_DATA);
  close(fd);
  if (!sparse) return "the filesystem of " + dir + " stores the bytes of a sparse file's holes";
  if (data <= 0) return "the filesystem of " + dir + " does not tell where a file's holes are";
  return "";
}

}  // namespace kestrin_test

#endif  // QUANDREL_TESTS_KESTRIN_SPARSE_FILES_H

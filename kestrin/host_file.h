// The host's files as the sources open and read them: opened read-only without waiting
// (a FIFO is refused, not waited for) and only when they are of the kind the source reads,
// with one line for each way that fails; read with pread, which reads what a truncation
// left where a mapping would fault.
#ifndef QUANDREL_KESTRIN_HOST_FILE_H
#define QUANDREL_KESTRIN_HOST_FILE_H

#include <os2.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrin {

// The kinds of file that sources read.
enum class FileKind { kRegular, kCharDevice };

// What is done with a symbolic link at the end of a path: followed, or refused (the open
// fails with ELOOP).
enum class Links { kFollow, kRefuse };

// What failed when a host file was to be opened or mapped.
struct FileFailure {
  enum class Fault { kOpen, kSize, kKind, kMap };
  Fault fault = Fault::kOpen;
  std::string detail;  // the system's words for it; empty for kKind
  int error = 0;       // the errno of a failed open, 0 otherwise
};

// Opens the file at path read-only without waiting and checks that it is of kind: its
// descriptor, with its status in *st; -1 with *failure when it cannot be opened or its
// kind read, or is of another kind.
int OpenHostFile(const std::string& path, FileKind kind, Links links, struct stat* st,
                 FileFailure* failure);

// How the failure lines of one use of a file call it: in the lines of what could not be
// done (name), and in the line that says it is of another kind (kind_name). The path
// itself, or words before it.
struct FileWords {
  std::string name;
  std::string kind_name;
};

// The reason a file of kind could not be used, one line without the driver's name:
// "cannot open NAME: DETAIL", "cannot read the size of NAME: DETAIL", "KIND_NAME is not a
// regular file" (or "a character device"), "cannot map NAME: DETAIL".
std::string FailureReason(const FileWords& words, FileKind kind, const FileFailure& failure);

// The line for standard error that says why the file of kind at path cannot be used:
// FailureReason with the path as its name, after "KESTRIN: ".
std::string FailureLine(const std::string& path, FileKind kind, const FileFailure& failure);

// Reads up to length bytes of fd at offset into out, going on after an interrupted or a
// short read: the number of bytes read, fewer than length at the end of the file or when
// the file cannot be read.
size_t ReadUpTo(int fd, uint64_t offset, void* out, size_t length);

// Copies length bytes of fd from offset to at; what the file does not hold there (all of
// it when fd is -1) reads 0xFF.
void CopyOrFill(int fd, uint64_t offset, BYTE* at, size_t length);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_HOST_FILE_H

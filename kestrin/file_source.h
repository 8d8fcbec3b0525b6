// A memory file as a source: a raw memory image or the live RAM file of a virtual
// machine; physical address = file offset, the whole file (up to 2^52 bytes, as far as the
// host's address space can map it).
//
// The file is opened and mapped read-only and shared, so a change made to it shows at
// once (its last partial page, held as a copy, at the next Update). Update follows the
// file at its path: a file that grew or shrank is mapped anew at its new size, and a new
// file put in its place is opened and mapped instead. A removed file stays as it was
// last seen until a file appears at the path again. Pages that a truncation took away
// read 0xFF, even before the next Update. The descriptor-table requests fail: a file
// holds no processor state.
//
// A sparse file's holes read 0 through the mapping, and UnheldSpan tells of them as zeros
// not stored, as the host tells of them at the moment it is asked (a hole that the file's
// writer fills is data at once), so that a search passes over them without reading them
// in: a 16 GB file that holds a few pages costs a search what the pages cost. Finding a
// hole costs two system calls; a stretch of data, once found, is remembered, so a file
// that holds every byte costs two in all.
#ifndef QUANDREL_KESTRIN_FILE_SOURCE_H
#define QUANDREL_KESTRIN_FILE_SOURCE_H

#include <memory>
#include <string>

#include "kestrin/followed_file.h"
#include "kestrin/memory_source.h"
#include "kestrin/report.h"

namespace kestrin {

class FileSource final : public FlatSource {
 public:
  // Opens and maps the file at path; nullptr with one line in *why when it cannot.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string* why);

  HostView View() const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  // The file's whole pages behind the addresses, which are its offsets.
  void Release(uint64_t address, uint64_t length) override;
  // The file's holes as zeros not stored (FollowedFile::StretchAt); elsewhere the runs of
  // the view.
  uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override;

 private:
  explicit FileSource(std::string path);
  bool ShowFileAtPath(std::string* why);
  void RefreshPartialPage();

  std::string path_;
  FollowedFile file_;
  // Offsets found to hold data, begin..end: the file stores them, or stored them when
  // asked (bytes that a hole took since read 0 through the mapping all the same).
  mutable uint64_t data_begin_ = 0;
  mutable uint64_t data_end_ = 0;
  ReportOnce report_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_FILE_SOURCE_H

// A memory file mapped read-only, followed at its path while it changes.
#include "kestrin/file_source.h"

namespace kestrin {
namespace {

// The whole file is in view, up to the space the driver shows.
constexpr FollowedFile::Shape kFileShape = {.max_file_bytes = kSpaceEnd};

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* why) {
  std::unique_ptr<FileSource> source(new FileSource(path));
  if (!source->ShowFileAtPath(why)) return nullptr;
  source->RefreshPartialPage();
  return source;
}

FileSource::FileSource(std::string path) : path_(std::move(path)), file_(kFileShape) {}

HostView FileSource::View() const { return HostView{file_.base(), file_.view_bytes()}; }

// Follows the file at the path: a new file there, a new size, pages back after a brief
// truncation, or new bytes in the copy of the last partial page. A new file that cannot
// be mapped leaves the old one in view.
void FileSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {
  std::string why;
  if (file_.Look(path_) == FollowedFile::AtPath::kOtherFile && !ShowFileAtPath(&why)) {
    report_.Report(why);
  }
  FileFailure failure;
  if (file_.Resized() && !file_.MapAgain(&failure)) {
    report_.Report(FailureLine(path_, FileKind::kRegular, failure));
    return;
  }
  file_.RestorePatched();
  RefreshPartialPage();
}

void FileSource::Release(uint64_t address, uint64_t length) { file_.Release(address, length); }

uint64_t FileSource::UnheldSpan(uint64_t address, BYTE* fill) const {
  if (address >= data_begin_ && address < data_end_) return 0;
  FollowedFile::Stretch stretch;
  if (address >= file_.file_bytes() || !file_.StretchAt(address, &stretch)) {
    return MemorySource::UnheldSpan(address, fill);
  }
  if (!stretch.hole) {
    data_begin_ = address;
    data_end_ = stretch.end;
    return 0;
  }
  *fill = 0x00;
  return stretch.end - address;
}

// Opens the regular file at the path and puts it in view in place of the file there was;
// false with the line that says why in *why when it cannot.
bool FileSource::ShowFileAtPath(std::string* why) {
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(path_, FileKind::kRegular, Links::kFollow, &st, &failure);
  if (fd >= 0 && file_.Adopt(fd, &failure)) {
    data_begin_ = data_end_ = 0;
    return true;
  }
  *why = FailureLine(path_, FileKind::kRegular, failure);
  return false;
}

// Copies the bytes of the file's last partial page; what the file no longer holds reads 0xFF.
void FileSource::RefreshPartialPage() {
  uint64_t whole = file_.whole_page_bytes();
  uint64_t partial = file_.file_bytes() - whole;
  if (partial > 0) CopyOrFill(file_.fd(), whole, file_.base() + whole, partial);
}

}  // namespace kestrin

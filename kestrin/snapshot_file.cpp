// The snapshots' directory and names, and their files made new.
#include "kestrin/snapshot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrin {
namespace {

// The most snapshots of one stem in one second.
constexpr int kMostInOneSecond = 1000;

// The state directory's part below XDG_STATE_HOME, and below HOME.
constexpr char kStateName[] = "/quandrel";
constexpr char kHomeStateName[] = "/.local/state/quandrel";

// Makes each missing directory of path with mode 0700; false with the system's words.
bool MakeDirectories(const std::string& path, std::string* why) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot make " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string SnapshotDirectory(const char* setting, const char* xdg_state_home, const char* home) {
  if (setting && *setting) return setting;
  if (xdg_state_home && xdg_state_home[0] == '/') return std::string(xdg_state_home) + kStateName;
  if (home && *home) return std::string(home) + kHomeStateName;
  return "";
}

std::string SnapshotStem(const std::string& source_name) {
  if (source_name.empty()) return "sim";
  const size_t colon = source_name.find(':');
  const std::string stem = colon == std::string::npos ? source_name : source_name.substr(colon + 1);
  return stem.empty() ? "snapshot" : stem;
}

std::string SnapshotName(const std::string& stem, const std::tm& time, int count) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%02dT%02d-%02d-%02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  const std::string again = count > 1 ? "-" + std::to_string(count) : "";
  return stem + stamp + again + ".core";
}

std::string SnapshotClock(const std::tm& time) {
  char clock[48];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
  return clock;
}

SnapshotFile::~SnapshotFile() { CloseAll(); }

bool SnapshotFile::Create(const std::string& directory, const std::string& stem,
                          const std::tm& time, std::string* why) {
  CloseAll();
  if (directory.empty()) {
    *why = "no directory for snapshots: set QUANDREL_SNAPSHOTS (--snapshots) or HOME";
    return false;
  }
  if (!MakeDirectories(directory, why)) return false;
  dir_fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    *why = "cannot open " + directory + ": " + std::strerror(errno);
    return false;
  }
  for (int count = 1; count <= kMostInOneSecond; ++count) {
    name_ = SnapshotName(stem, time, count);
    path_ = directory + "/" + name_;
    fd_ = openat(dir_fd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  *why = "cannot create " + path_ + ": " + std::strerror(errno);
  CloseAll();
  return false;
}

void SnapshotFile::Keep() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void SnapshotFile::Remove() {
  if (dir_fd_ >= 0 && !name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
  CloseAll();
}

// Closes the file and the directory, and forgets the name.
void SnapshotFile::CloseAll() {
  Keep();
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  name_.clear();
}

}  // namespace kestrin

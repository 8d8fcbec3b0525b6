// Where the driver's snapshots go and how their files are made.
//
// The directory is the setting's (kSnapshotsSetting), else $XDG_STATE_HOME/quandrel (an
// absolute XDG_STATE_HOME only), else $HOME/.local/state/quandrel; each missing directory
// of its path is made with mode 0700 when a snapshot is taken. A snapshot is named by the
// source's stem and the local time, "qmp.sock-2027-01-02T15-42-07.core", and one taken in
// the same second as an earlier one "...T15-42-07-2.core", "-3" and so on. The driver
// makes every file itself: created new (O_CREAT | O_EXCL, so that nothing already at the
// name, a symbolic link among them, is ever opened or followed), write-only, mode 0600,
// inside the directory opened once, so that a directory renamed meanwhile cannot send the
// file elsewhere.
#ifndef QUANDREL_KESTRIN_SNAPSHOT_FILE_H
#define QUANDREL_KESTRIN_SNAPSHOT_FILE_H

#include <ctime>
#include <string>

namespace kestrin {

// The local time a snapshot is taken at; tests give their own.
using LocalTimeFn = std::tm (*)();

// The local time now.
std::tm LocalTimeNow();

// The directory snapshots go to: setting when it is not empty, else the state directory
// of XDG_STATE_HOME (only when absolute) or of HOME; "" when there is none of them.
std::string SnapshotDirectory(const char* setting, const char* xdg_state_home, const char* home);

// The stem of a snapshot's name for a source named as SOURCEINFO names it: what follows
// the form's prefix ("qemu:qmp.sock" gives "qmp.sock"), "sim" for the simulated PC (""),
// the name of a form without argument ("devmem"); "snapshot" when that leaves nothing.
std::string SnapshotStem(const std::string& source_name);

// The name of the count-th snapshot (1 for the first) of stem taken at time:
// "stem-2027-01-02T15-42-07.core", and from the second on "stem-...T15-42-07-2.core".
std::string SnapshotName(const std::string& stem, const std::tm& time, int count);

// The time in a reference's title: "15:42:07".
std::string SnapshotClock(const std::tm& time);

// A snapshot's file, made new and open for writing.
class SnapshotFile {
 public:
  SnapshotFile() = default;
  ~SnapshotFile();
  SnapshotFile(const SnapshotFile&) = delete;
  SnapshotFile& operator=(const SnapshotFile&) = delete;

  // Makes the directory (its missing parts with mode 0700) and in it the first free name
  // of stem at time, mode 0600; false with one line in *why ("cannot make DIR: ...",
  // "cannot create DIR/NAME: ...").
  bool Create(const std::string& directory, const std::string& stem, const std::tm& time,
              std::string* why);
  // The file's descriptor (-1 when none is open), and its path.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file and keeps it (Remove may still remove it).
  void Keep();
  // Closes the file and removes it from its directory.
  void Remove();

 private:
  void CloseAll();

  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string path_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_SNAPSHOT_FILE_H

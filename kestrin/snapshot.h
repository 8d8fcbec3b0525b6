// One snapshot of a memory source being taken: its new file (snapshot_file.h), written by
// the driver (core_writer.h) or by the source itself (MemorySource::BeginOwnSnapshot), a
// step at a time. A snapshot that fails, or goes before it is done, removes its file.
#ifndef QUANDREL_KESTRIN_SNAPSHOT_H
#define QUANDREL_KESTRIN_SNAPSHOT_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "kestrin/core_writer.h"
#include "kestrin/memory_source.h"
#include "kestrin/snapshot_file.h"

namespace kestrin {

class Snapshot {
 public:
  enum class State { kRunning, kDone, kFailed };

  ~Snapshot();

  // Makes the file for source's snapshot at time in directory, named by stem, and starts
  // writing it: the source's runs below end, or the source's own snapshot. False with one
  // line in *why, the file removed (the state is then kFailed).
  bool Begin(MemorySource* source, uint64_t end, const std::string& directory,
             const std::string& stem, const std::tm& time, std::string* why);
  // Takes a running snapshot on by one step: at most budget_bytes written by the driver
  // (the addresses written added to *written), or one look at how the source's own goes.
  // The state after it; on a failure, with one line in *why and the file removed.
  State Advance(uint64_t budget_bytes, std::vector<PhysRange>* written, std::string* why);
  // Marks a snapshot done as failed and removes its file (it could not be read back).
  void Fail();

  State state() const { return state_; }
  // How far it is: 0 to 99 while running, 100 once done.
  unsigned percent() const;
  uint64_t done_bytes() const { return done_bytes_; }
  uint64_t total_bytes() const { return total_bytes_; }
  // The file's path.
  const std::string& path() const { return file_.path(); }

 private:
  State Failed(const std::string& line, std::string* why);

  MemorySource* source_ = nullptr;
  SnapshotFile file_;
  CoreWriter writer_;
  bool own_ = false;  // the source writes it
  State state_ = State::kFailed;
  uint64_t done_bytes_ = 0;
  uint64_t total_bytes_ = 0;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_SNAPSHOT_H

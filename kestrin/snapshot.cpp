// A snapshot's steps, from its new file to done or failed.
#include "kestrin/snapshot.h"

namespace kestrin {

// A snapshot that is not done (running, or dropped on the way to its start) takes its
// file with it.
Snapshot::~Snapshot() {
  if (state_ != State::kDone) file_.Remove();
}

bool Snapshot::Begin(MemorySource* source, uint64_t end, const std::string& directory,
                     const std::string& stem, const std::tm& time, std::string* why) {
  source_ = source;
  own_ = source->WritesOwnSnapshots();
  state_ = State::kFailed;
  if (!file_.Create(directory, stem, time, why)) return false;
  const bool begun = own_ ? source->BeginOwnSnapshot(file_.fd(), why)
                          : writer_.Begin(source, end, file_.fd(), why);
  if (!begun) {
    file_.Remove();
    return false;
  }
  state_ = State::kRunning;
  total_bytes_ = writer_.total_bytes();
  return true;
}

Snapshot::State Snapshot::Advance(uint64_t budget_bytes, std::vector<PhysRange>* written,
                                  std::string* why) {
  if (state_ != State::kRunning) return state_;
  std::string line;
  if (own_) {
    const OwnSnapshotProgress progress = source_->PollOwnSnapshot(&line);
    if (progress.state == OwnSnapshotProgress::State::kFailed) return Failed(line, why);
    done_bytes_ = progress.done_bytes;
    total_bytes_ = progress.total_bytes;
    if (progress.state == OwnSnapshotProgress::State::kDone) state_ = State::kDone;
  } else {
    for (uint64_t left = budget_bytes; left > 0 && !writer_.finished();) {
      PhysRange range;
      if (!writer_.Step(left, &range, &line)) return Failed(line, why);
      written->push_back(range);
      left -= range.length;
    }
    done_bytes_ = writer_.done_bytes();
    if (writer_.finished()) state_ = State::kDone;
  }
  if (state_ == State::kDone) file_.Keep();
  return state_;
}

void Snapshot::Fail() {
  file_.Remove();
  state_ = State::kFailed;
}

unsigned Snapshot::percent() const {
  if (state_ == State::kDone) return 100;
  if (total_bytes_ == 0) return 0;
  const uint64_t share = done_bytes_ * 100 / total_bytes_;
  return share < 99 ? static_cast<unsigned>(share) : 99;
}

// Ends the snapshot as failed with line, its file removed.
Snapshot::State Snapshot::Failed(const std::string& line, std::string* why) {
  Fail();
  *why = line;
  return state_;
}

}  // namespace kestrin

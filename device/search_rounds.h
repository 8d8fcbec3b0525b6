// What the long walks over a space share, the search for a pattern and the comparison with
// the reference: the crew of threads that scans a round of mapped chunks, the share of a
// walk done, and the start of an unheld run found below an address, since UnheldSpan tells
// a run only upwards.
#ifndef QUANDREL_DEVICE_SEARCH_ROUNDS_H
#define QUANDREL_DEVICE_SEARCH_ROUNDS_H

#include <os2.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "device/memory_device.h"

// The threads of one walk beside the caller's: each runs its part of a job, then waits for
// the next, until the crew is destroyed, which joins them. The threads are the C++
// library's (std::thread); they read plain memory only and end before the walk returns.
class Crew {
 public:
  // A crew of up to helpers threads, none started yet.
  explicit Crew(int helpers) : helpers_(helpers) {}
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Starts the threads the first time it is called: up to helpers, fewer when the library
  // cannot start more.
  void Start();

  // The number of parts a job is cut into: the caller's and one a thread started.
  int parts() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(part) for every part, part 0 on the caller's thread, and returns when all
  // are done.
  void Run(const std::function<void(int)>& job);

 private:
  void Serve(int part);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  int helpers_;
  bool started_ = false;
  std::vector<std::thread> threads_;
};

// The fewest bytes a round reads for its work to be split among the crew: below them (a
// round of holes and runs, mostly) waking the threads costs more than the reading.
constexpr uint64_t kSplitRoundBytes = uint64_t{1} << 20;

// Runs findsAt(i) for the items 0 to count - 1 in contiguous parts, one a thread of the
// crew when split is true (which starts it), part 0 and all of them otherwise on the
// caller's thread. findsAt says whether item i is a find, which ends its part; a part also
// stops once a part before it has made one, so that every item below the lowest find has
// been run, and none of the items after a part's find.
void RunInParts(Crew& crew, bool split, size_t count, const std::function<bool(size_t)>& findsAt);

// The share done, 0 to 100, of total units with left of them still to do (total > 0).
USHORT PercentDone(uint64_t total, uint64_t left);

// The lowest address from floor up (floor <= top), to within a chunk of SEARCH_CHUNK_SIZE,
// for which reachesTop says that the unheld run holding top reaches down to it: the walk
// steps down from top by a chunk, then twice as far each time while the run reaches top
// from there, then halves the distance between the lowest address that reached it and the
// highest that did not. A run of R bytes costs about 2 log2(R / SEARCH_CHUNK_SIZE) calls.
PhysAddr RunStartBelow(PhysAddr top, PhysAddr floor,
                       const std::function<bool(PhysAddr at)>& reachesTop);

// How windows of one space are mapped and released: the request that carries them and its
// two functions.
struct WindowRequests {
  USHORT (*request)(USHORT function, PFARPTR pointer, PhysAddr* address);
  USHORT map;
  USHORT unmap;
};

// The windows of the space shown (DEVFN_MAP) and of the reference (DEVFN_MAP_REFERENCE64).
extern const WindowRequests kShownWindows;
extern const WindowRequests kReferenceWindows;

// Whether the bytes from at to top (inclusive) all lie in one unheld run that reads fill,
// asked through a window of windows' space mapped at at and released at once.
bool RunReaches(const WindowRequests& windows, PhysAddr at, PhysAddr top, BYTE fill);

#endif  // QUANDREL_DEVICE_SEARCH_ROUNDS_H

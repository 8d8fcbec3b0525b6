// The crew, the share done and the runs below an address.
#include "device/search_rounds.h"

#include <atomic>
#include <system_error>

#include "device/range_search.h"

const WindowRequests kShownWindows = {MemoryDeviceRequest, DEVFN_MAP, DEVFN_UNMAP};
const WindowRequests kReferenceWindows = {ReferenceRequest, DEVFN_MAP_REFERENCE64,
                                          DEVFN_UNMAP_REFERENCE64};

// Tries each thread once; a library that cannot start one leaves the crew smaller.
void Crew::Start() {
  if (started_) return;
  started_ = true;
  for (int part = 1; part <= helpers_; ++part) {
    try {
      threads_.emplace_back([this, part] { Serve(part); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Tells the threads to stop and joins them.
Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Hands the job to the threads, runs part 0 here, and waits for the others.
void Crew::Run(const std::function<void(int)>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    pending_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  job(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

// A thread's life: its part of each job in turn.
void Crew::Serve(int part) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(part);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

// The parts cut evenly; the lowest part with a find so far stops the parts above it.
void RunInParts(Crew& crew, bool split, size_t count, const std::function<bool(size_t)>& findsAt) {
  if (split) crew.Start();
  const int parts = split ? crew.parts() : 1;
  std::atomic<int> firstPart{parts};
  const std::function<void(int)> job = [&](int part) {
    const size_t from = count * static_cast<size_t>(part) / static_cast<size_t>(parts);
    const size_t to = count * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
    for (size_t i = from; i < to && firstPart.load(std::memory_order_relaxed) > part; ++i) {
      if (!findsAt(i)) continue;
      int seen = firstPart.load(std::memory_order_relaxed);
      while (seen > part && !firstPart.compare_exchange_weak(seen, part)) {
      }
      return;
    }
  };
  if (parts == 1) {
    job(0);
  } else {
    crew.Run(job);
  }
}

// Counted in 128 bits, so that no share of a 64-bit total overflows.
USHORT PercentDone(uint64_t total, uint64_t left) {
  __extension__ typedef unsigned __int128 WideCount;
  return static_cast<USHORT>(static_cast<WideCount>(total - left) * 100 /
                             static_cast<WideCount>(total));
}

// Doubles the step down while the run reaches top, then halves the gap.
PhysAddr RunStartBelow(PhysAddr top, PhysAddr floor,
                       const std::function<bool(PhysAddr at)>& reachesTop) {
  PhysAddr reached = top;
  uint64_t step = SEARCH_CHUNK_SIZE;
  PhysAddr outside = 0;
  for (;;) {
    if (reached == floor) return floor;
    const PhysAddr probe = reached - floor > step ? reached - step : floor;
    if (!reachesTop(probe)) {
      outside = probe;
      break;
    }
    reached = probe;
    step *= 2;
  }
  while (reached - outside > SEARCH_CHUNK_SIZE) {
    const PhysAddr middle = outside + (reached - outside) / 2;
    if (reachesTop(middle)) {
      reached = middle;
    } else {
      outside = middle;
    }
  }
  return reached;
}

// One mapping, one question, one release.
bool RunReaches(const WindowRequests& windows, PhysAddr at, PhysAddr top, BYTE fill) {
  FARPTR ptr = 0;
  PhysAddr mapped = at;
  windows.request(windows.map, &ptr, &mapped);
  BYTE seen = fill;
  const uint64_t span = UnheldSpan(ptr, &seen);
  windows.request(windows.unmap, &ptr, &mapped);
  return span > top - at && seen == fill;
}

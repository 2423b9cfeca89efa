/*
 * Runs strips through prepare, process and finish, either all on the calling thread with one slot
 * or with Workers and a ring of slots. In the ring, strip k uses slot k % slots, and the calling
 * thread finishes the oldest strip before reusing its slot. The mutex in Workers guards the queue
 * and slot states; the strip data itself is handed over by those state changes. Apart from this,
 * usable_cores and share_cores keep a limit for the whole process.
 */
#include "files/strip_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <atomic>
#include <thread>
#include <vector>

namespace kelo::host {

namespace {

// Runs one process, a failure for std::bad_alloc.
bool process_caught(StripWorker &worker, int slot) {
  try {
    return worker.process(slot);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Workers taking slots from a queue; the destructor lets them finish what
// is queued, then joins them.
class Workers {
 public:
  Workers(unsigned count, int slots, const std::function<std::unique_ptr<StripWorker>()> &make)
      : state_(slots) {
    // The threads keep a reference to make, so it must outlive this object.
    for (unsigned i = 0; i < count; i++) threads_.emplace_back([this, &make] { work(make); });
  }
  ~Workers() {
    {
      // Set under the lock, so a worker about to sleep cannot miss the wake-up and leave join
      // waiting forever.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
  }
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;

  void submit(int slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Replaces the result of the slot's previous strip, which wait would otherwise take for this
      // one's.
      state_[slot] = kQueued;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  // Waits for the slot's strip; whether its process succeeded.
  bool wait(int slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The slot must have been submitted: its initial state is kQueued too, and nothing else would
    // end the wait.
    finished_.wait(lock, [&] { return state_[slot] == kDone || state_[slot] == kFailed; });
    return state_[slot] == kDone;
  }

 private:
  // kQueued also covers a strip being processed.
  enum State { kQueued, kDone, kFailed };

  void work(const std::function<std::unique_ptr<StripWorker>()> &make) {
    std::unique_ptr<StripWorker> worker;
    for (;;) {
      int slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Empty here means stop_ is set; while slots remain queued, they are processed even after
        // the stop.
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      bool ok = false;
      try {
        // Made on the thread that uses it, at its first slot. If make throws std::bad_alloc, that
        // slot fails and the next one tries again.
        if (!worker) worker = make();
        ok = worker && process_caught(*worker, slot);
      } catch (const std::bad_alloc &) {
      }
      {
        // Changing the state under the lock also makes the worker's results visible to the thread
        // that returns from wait.
        std::lock_guard<std::mutex> lock(mutex_);
        state_[slot] = ok ? kDone : kFailed;
      }
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<int> queue_;
  std::vector<State> state_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

namespace {
std::atomic<unsigned> core_share{0};  // 0: no share set
}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  // hardware_concurrency may return 0, and this value stands if the affinity cannot be read.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(std::max(1, CPU_COUNT(&set)));
  const unsigned share = core_share.load();
  return share > 0 ? std::min(cores, share) : cores;
}

// A share of 0 is stored as 1, because 0 means that no share is set.
void share_cores(unsigned cores) { core_share.store(std::max(1u, cores)); }

int strip_slots(int strips, unsigned threads) {
  const unsigned used = std::min<unsigned>(threads, (unsigned)std::max(strips, 1));
  // Two slots more than workers let the calling thread prepare or finish strips while all workers
  // are busy. 4 threads give 6 slots for 10 strips, but 1 slot for a single strip.
  return used > 1 ? (int)used + 2 : 1;
}

bool run_strips(int strips, unsigned threads, const std::function<void(int strip, int slot)> &prepare,
                const std::function<std::unique_ptr<StripWorker>()> &make_worker,
                const std::function<bool(int strip, int slot)> &finish, bool &failed) {
  failed = false;
  const int slots = strip_slots(strips, threads);
  try {
    if (slots == 1) {
      std::unique_ptr<StripWorker> worker = make_worker();
      for (int k = 0; k < strips; k++) {
        prepare(k, 0);
        if (!worker || !process_caught(*worker, 0)) {
          failed = true;
          return false;
        }
        if (!finish(k, 0)) return false;
      }
      return true;
    }
    // Each return below destroys workers first, which finishes the queued strips and joins the
    // threads, so no worker touches the caller's slots afterwards.
    Workers workers(std::min<unsigned>(threads, (unsigned)strips), slots, make_worker);
    int finished = 0;
    // Waits for the oldest strip in flight and finishes it.
    auto finish_next = [&] {
      const int slot = finished % slots;
      if (!workers.wait(slot)) {
        failed = true;
        return false;
      }
      return finish(finished++, slot);
    };
    for (int k = 0; k < strips; k++) {
      // With 6 slots, strip 6 needs slot 0 again, so strip 0 is finished first.
      if (k - finished == slots && !finish_next()) return false;
      prepare(k, k % slots);
      workers.submit(k % slots);
    }
    // The last strips are still in flight once all have been submitted.
    while (finished < strips)
      if (!finish_next()) return false;
    return true;
  } catch (const std::bad_alloc &) {
    failed = true;
    return false;
  }
}

}  // namespace kelo::host

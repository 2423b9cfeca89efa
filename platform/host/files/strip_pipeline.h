// Work on an image in strips over several threads, in order: the calling
// thread prepares each strip (taking its rows from a source that is not
// shared between threads), workers process the strips, and the calling
// thread takes each result in the order of the strips. A few slots are
// reused, so memory stays within slots x one strip whatever the image size.
#ifndef KELO_HOST_STRIP_PIPELINE_H
#define KELO_HOST_STRIP_PIPELINE_H

#include <functional>
#include <memory>

namespace kelo::host {

// One per thread, owning what it reuses from strip to strip.
class StripWorker {
 public:
  virtual ~StripWorker() = default;
  // Processes the strip prepared in slot; false for a failure (out of memory).
  virtual bool process(int slot) = 0;
};

// The cores this process may run on (its CPU affinity), at least 1, or its
// share of them (below): the threads worth starting.
unsigned usable_cores();
// For a process that shares the machine with others of its kind (the runs of
// a batch): usable_cores() gives at most `cores` from now on.
void share_cores(unsigned cores);

// The slots run_strips uses for this many strips and threads.
int strip_slots(int strips, unsigned threads);

// For k = 0 .. strips - 1: prepare(k, slot) on the calling thread, then a
// worker's process(slot), then finish(k, slot) on the calling thread, with
// the k in order. With one thread or one strip, process runs on the calling
// thread. A failed process (or one that threw std::bad_alloc) stops the run
// before its finish; a false finish stops it too. Returns whether every
// strip finished, and in failed whether a process failed.
bool run_strips(int strips, unsigned threads, const std::function<void(int strip, int slot)> &prepare,
                const std::function<std::unique_ptr<StripWorker>()> &make_worker,
                const std::function<bool(int strip, int slot)> &finish, bool &failed);

}  // namespace kelo::host

#endif

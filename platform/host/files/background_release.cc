/*
 * Runs each release on a thread of its own, or on the caller's when none can be started, and keeps
 * the threads in one process-wide list to be joined on request or at exit.
 */
#include "files/background_release.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelo::host {

namespace {

struct Releases {
  std::mutex mutex;
  std::vector<std::thread> threads;
  void join() {
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Taken out under the lock but joined outside it, so that other threads can add releases
      // meanwhile.
      running.swap(threads);
    }
    for (std::thread &t : running) t.join();
  }
  ~Releases() { join(); }
};

Releases &releases() {
  static Releases r;
  return r;
}

}  // namespace

void release_in_background(std::function<void()> release) {
  Releases &r = releases();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    try {
      r.threads.emplace_back(release);
      return;
    } catch (const std::system_error &) {
    }
  }
  release();  // no thread to be had
}

void join_background_releases() { releases().join(); }

}  // namespace kelo::host

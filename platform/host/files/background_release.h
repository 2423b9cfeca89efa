// Freeing that would hold up the caller, done on a thread of its own: the
// old pixels after a merge replaced them, the page cache of a file that a
// rename replaced. Unmapping or dropping tens of MiB takes tens of
// milliseconds, which can overlap encoding and writing instead.
#ifndef KELO_HOST_BACKGROUND_RELEASE_H
#define KELO_HOST_BACKGROUND_RELEASE_H

#include <functional>

namespace kelo::host {

// Runs release on a new thread, or here when no thread can be had. Every one
// still running is waited for when the process ends normally.
void release_in_background(std::function<void()> release);

// Waits for every release started so far.
void join_background_releases();

}  // namespace kelo::host

#endif

// What an interrupted kelo leaves behind: nothing. Files being written and
// plug-in processes being run are registered here, in fixed slots that a
// signal handler can read without allocating or locking; on SIGINT, SIGTERM
// or SIGHUP the handler unlinks every registered file, kills every
// registered process, and re-raises the signal, so kelo ends as that signal
// ends a program (a shell shows 128 + its number).
#ifndef KELO_HOST_INTERRUPT_CLEANUP_H
#define KELO_HOST_INTERRUPT_CLEANUP_H

#include <sys/types.h>

namespace kelo::host {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (once per process;
// signals that were ignored when kelo started stay ignored).
void install_interrupt_cleanup();

// A path that the handler removes: the slot's own buffer, into which the
// caller writes (or mkstemp's) the name while it is registered. Slots are
// taken and given back from any thread.
class CleanupPath {
 public:
  // Takes a free slot holding `path`; null() when every slot is taken or the
  // path is too long.
  explicit CleanupPath(const char *path);
  ~CleanupPath();  // gives the slot back; the file itself is left alone
  CleanupPath(const CleanupPath &) = delete;
  CleanupPath &operator=(const CleanupPath &) = delete;
  bool null() const { return slot_ < 0; }
  // The registered name, writable in place (mkstemp's template).
  char *buffer();

 private:
  int slot_ = -1;
};

// A process that the handler kills with SIGKILL, or, with forward, one that
// gets the same signal to clean up after itself and is waited for before
// kelo ends (the runs of a batch).
void register_cleanup_process(pid_t pid, bool forward = false);
void unregister_cleanup_process(pid_t pid);

// In a child forked from a kelo that registered files and processes: frees
// every slot, so that the child's interrupt cleans up only what it
// registers itself.
void forget_cleanup_in_child();

}  // namespace kelo::host

#endif

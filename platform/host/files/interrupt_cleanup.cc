#include "files/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kelo::host {

namespace {

// Enough for a batch of parallel runs, each with its output, store and
// journal being written at once.
constexpr int kPathSlots = 256;
constexpr int kProcessSlots = 256;

enum SlotState : int { kFree = 0, kTaken = 1, kReady = 2 };

struct PathSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};

// Initialised at compile time: all zero, so the megabyte of slots costs no
// page until a slot is used (a start-up loop writing each slot's state would
// fault in 256 pages).
constinit PathSlot path_slots[kPathSlots];
// A process id, negative for one that gets the signal forwarded.
constinit std::atomic<pid_t> process_slots[kProcessSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls from here on.
void on_interrupt(int sig) {
  for (auto &pid_slot : process_slots) {
    const pid_t pid = pid_slot.load();
    if (pid > 0) kill(pid, SIGKILL);
    if (pid < 0) kill(-pid, sig);
  }
  for (auto &pid_slot : process_slots) {
    const pid_t pid = pid_slot.load();
    if (pid < 0) waitpid(-pid, nullptr, 0);
  }
  for (PathSlot &slot : path_slots)
    if (slot.state.load() == kReady) unlink(slot.path);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void install_interrupt_cleanup() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (int sig : kSignals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // One interrupt at a time: a second one waits until the first has
    // cleaned up and ended the process.
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

CleanupPath::CleanupPath(const char *path) {
  const size_t n = strlen(path);
  if (n >= PATH_MAX) return;
  for (int k = 0; k < kPathSlots; k++) {
    int expected = kFree;
    if (!path_slots[k].state.compare_exchange_strong(expected, kTaken)) continue;
    memcpy(path_slots[k].path, path, n + 1);
    path_slots[k].state.store(kReady);
    slot_ = k;
    return;
  }
}

CleanupPath::~CleanupPath() {
  if (slot_ >= 0) path_slots[slot_].state.store(kFree);
}

char *CleanupPath::buffer() { return slot_ < 0 ? nullptr : path_slots[slot_].path; }

void register_cleanup_process(pid_t pid, bool forward) {
  for (auto &slot : process_slots) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, forward ? -pid : pid)) return;
  }
}

void unregister_cleanup_process(pid_t pid) {
  for (auto &slot : process_slots) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
    expected = -pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void forget_cleanup_in_child() {
  // Only slots in use are written: the child shares the others' pages with
  // its parent until it writes them.
  for (auto &slot : process_slots)
    if (slot.load() != 0) slot.store(0);
  for (PathSlot &slot : path_slots)
    if (slot.state.load() != kFree) slot.state.store(kFree);
}

}  // namespace kelo::host

#include "files/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kelo::host {

namespace {

// The mappings the SIGBUS handler knows, in fixed slots it reads without
// locking. A slot is taken by storing its size last and given back by
// clearing its size first.
constexpr int kSlots = 64;

struct Slot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> taken{false};
  std::atomic<bool> changed{false};
};

Slot slots[kSlots];
struct sigaction previous_action;

// Only async-signal-safe calls: a fault inside a known mapping gets a page of
// zeros; any other goes to the handler that was there before.
void on_bus_error(int sig, siginfo_t *info, void *context) {
  const uintptr_t address = uintptr_t(info->si_addr);
  for (Slot &slot : slots) {
    const size_t size = slot.size.load();
    const uintptr_t start = slot.start.load();
    if (size == 0 || address < start || address - start >= size) continue;
    const uintptr_t page_size = uintptr_t(sysconf(_SC_PAGESIZE));
    void *page = reinterpret_cast<void *>(address & ~(page_size - 1));
    if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    slot.changed.store(true);
    return;
  }
  if (previous_action.sa_flags & SA_SIGINFO) {
    if (previous_action.sa_sigaction != nullptr) {
      previous_action.sa_sigaction(sig, info, context);
      return;
    }
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(sig);
    return;
  }
  // The default action: returning re-runs the faulting access, which now
  // ends the process as SIGBUS does.
  signal(SIGBUS, SIG_DFL);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &previous_action);
  });
}

int take_slot(void *data, size_t size) {
  for (int k = 0; k < kSlots; k++) {
    bool expected = false;
    if (!slots[k].taken.compare_exchange_strong(expected, true)) continue;
    slots[k].changed.store(false);
    slots[k].start.store(uintptr_t(data));
    slots[k].size.store(size);
    return k;
  }
  return -1;
}

}  // namespace

bool MappedFile::map(const std::string &path, size_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  void *p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      uint64_t(st.st_size) <= max_bytes)
    p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return false;
  install_handler();
  const int slot = take_slot(p, size_t(st.st_size));
  if (slot < 0) {  // every slot in use: the caller reads the file instead
    munmap(p, size_t(st.st_size));
    return false;
  }
  data_ = p;
  size_ = size_t(st.st_size);
  slot_ = slot;
  return true;
}

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  slots[slot_].size.store(0);
  munmap(data_, size_);
  slots[slot_].taken.store(false);
}

void MappedFile::release_before(size_t offset) {
  if (data_ == nullptr) return;
  const size_t page_size = size_t(sysconf(_SC_PAGESIZE));
  const size_t end = std::min(offset, size_) / page_size * page_size;
  if (end < released_ + kReleaseStep) return;
  // A private read-only mapping: MADV_DONTNEED only unmaps our pages.
  if (madvise(static_cast<uint8_t *>(data_) + released_, end - released_, MADV_DONTNEED) == 0)
    released_ = end;
}

std::string_view MappedFile::view() const {
  return std::string_view(static_cast<const char *>(data_), size_);
}

bool MappedFile::changed() const { return data_ != nullptr && slots[slot_].changed.load(); }

}  // namespace kelo::host

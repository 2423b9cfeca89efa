// The lock that parallel kelo processes take before they read, merge and
// write the files they share in KELO_HOME (the last-values store, the
// procedure records): flock on the folder's "lock" file, held until the
// object goes.
#ifndef KELO_HOST_HOME_LOCK_H
#define KELO_HOST_HOME_LOCK_H

#include <string>

namespace kelo::host {

class HomeLock {
 public:
  HomeLock() = default;
  ~HomeLock();
  HomeLock(const HomeLock &) = delete;
  HomeLock &operator=(const HomeLock &) = delete;
  // Waits for the lock of the folder that holds `file`; false with error
  // when the lock file cannot be opened.
  bool lock_folder_of(const std::string &file, std::string &error);

 private:
  int fd_ = -1;
};

}  // namespace kelo::host

#endif

/*
 * Opens or creates a file named "lock" beside the given file and blocks in flock until the
 * exclusive lock is granted; fd_ then keeps the descriptor, and with it the lock, until the
 * destructor.
 */
#include "files/home_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/i18n.h"

namespace kelo::host {

HomeLock::~HomeLock() {
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases the lock
}

bool HomeLock::lock_folder_of(const std::string &file, std::string &error) {
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  const std::string path = folder + "/lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    error = format_message(_("%s: cannot open: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  int r;
  // A signal can end the wait with EINTR, which is no failure, so flock is called again.
  while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    const int e = errno;
    ::close(fd);
    error = format_message(_("%s: cannot lock: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace kelo::host

#include "shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "files/i18n.h"

namespace kelo::host {

SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_t(size_));
  if (fd_ >= 0) close(fd_);
}

void SharedMemory::swap(SharedMemory &other) {
  std::swap(fd_, other.fd_);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
}

bool SharedMemory::create(const char *name, uint64_t size, std::string &error, bool populate) {
  if (size == 0 || size > uint64_t(INT64_MAX) || size > uint64_t(SIZE_MAX)) {
    error = format_message(_("cannot hold %llu bytes of pixels"), (unsigned long long)size);
    return false;
  }
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    int e = errno;
    if (fd >= 0) close(fd);
    error = format_message(_("cannot make shared memory for the pixels: %s"), strerror(e));
    return false;
  }
  void *p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                 MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
  if (p == MAP_FAILED) {
    int e = errno;
    close(fd);
    error = format_message(_("cannot map shared memory for the pixels: %s"), strerror(e));
    return false;
  }
  fd_ = fd;
  data_ = static_cast<uint8_t *>(p);
  size_ = size;
  return true;
}

}  // namespace kelo::host

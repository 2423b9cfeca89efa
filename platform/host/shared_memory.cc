/*
 * Pixel memory lives in a memfd whose size is fixed at creation, so its descriptor can be shared
 * while the host works through an optional mapping. create sets the size, seals it and records
 * descriptor and size, then maps the pages unless asked not to. In that case write fills the block
 * through the descriptor and map attaches it later. A failed create leaves nothing open or mapped,
 * and the error text is built from the errno of the step that failed.
 */
#include "shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "files/background_release.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

void unmap_and_close(uint8_t *data, uint64_t size, int fd) {
  if (data) munmap(data, size_t(size));
  if (fd >= 0) close(fd);
}

}  // namespace

SharedMemory::~SharedMemory() { unmap_and_close(data_, size_, fd_); }

// The fields are emptied before the work is handed over and the lambda holds plain copies, so this
// object may be destroyed or reused while the old block is still being unmapped.
void SharedMemory::release_in_background() {
  uint8_t *data = std::exchange(data_, nullptr);
  const int fd = std::exchange(fd_, -1);
  const uint64_t size = std::exchange(size_, 0);
  if (data || fd >= 0) host::release_in_background([=] { unmap_and_close(data, size, fd); });
}

void SharedMemory::swap(SharedMemory &other) {
  std::swap(fd_, other.fd_);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
}

bool SharedMemory::create(const char *name, uint64_t size, std::string &error, Pages pages) {
  if (size == 0 || size > uint64_t(INT64_MAX) || size > uint64_t(SIZE_MAX)) {
    error = format_message(_("cannot hold %llu bytes of pixels"), (unsigned long long)size);
    return false;
  }
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The order matters: a new memfd is empty, and once F_SEAL_GROW is set ftruncate could no longer
  // give it its size. F_SEAL_SEAL then fixes the set of seals.
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    // Saved first because close may overwrite errno.
    int e = errno;
    if (fd >= 0) close(fd);
    error = format_message(_("cannot make shared memory for the pixels: %s"), strerror(e));
    return false;
  }
  fd_ = fd;
  size_ = size;
  if (pages == Pages::kUnmapped) return true;
  if (map_pages(pages == Pages::kPopulated, error)) return true;
  close(fd_);
  fd_ = -1;
  size_ = 0;
  return false;
}

bool SharedMemory::map_pages(bool populate, std::string &error) {
  void *p = mmap(nullptr, size_t(size_), PROT_READ | PROT_WRITE,
                 MAP_SHARED | (populate ? MAP_POPULATE : 0), fd_, 0);
  if (p == MAP_FAILED) {
    int e = errno;
    error = format_message(_("cannot map shared memory for the pixels: %s"), strerror(e));
    return false;
  }
  data_ = static_cast<uint8_t *>(p);
  return true;
}

bool SharedMemory::map(std::string &error) {
  return data_ != nullptr || map_pages(false, error);
}

bool SharedMemory::write(uint64_t offset, const uint8_t *bytes, size_t n, std::string &error) {
  // pwrite may copy less than asked, so the loop moves on by what was done. A signal just repeats
  // the call, and a result of 0, which sets no errno, is reported as ENOSPC so that the loop
  // cannot spin.
  while (n > 0) {
    const ssize_t done = pwrite(fd_, bytes, n, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      const int e = done < 0 ? errno : ENOSPC;
      error = format_message(_("cannot fill shared memory for the pixels: %s"), strerror(e));
      return false;
    }
    bytes += done;
    offset += uint64_t(done);
    n -= size_t(done);
  }
  return true;
}

}  // namespace kelo::host

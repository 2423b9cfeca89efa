// A block of shared memory (memfd) mapped into the host, to be passed to a
// plug-in. Its size is sealed, so a plug-in cannot shrink it under the host.
#ifndef KELO_HOST_SHARED_MEMORY_H
#define KELO_HOST_SHARED_MEMORY_H

#include <cstdint>
#include <string>

namespace kelo::host {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory &) = delete;
  SharedMemory &operator=(const SharedMemory &) = delete;

  // False with error when size is 0, does not fit the address space, or the
  // system refuses the memory. Without populate the pages are neither
  // allocated nor mapped until first touched (a shadow that is mostly unused).
  bool create(const char *name, uint64_t size, std::string &error, bool populate = true);
  int fd() const { return fd_; }
  uint8_t *data() const { return data_; }
  uint64_t size() const { return size_; }
  // Exchanges the two blocks (descriptor, mapping, size).
  void swap(SharedMemory &other);

 private:
  int fd_ = -1;
  uint8_t *data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace kelo::host

#endif

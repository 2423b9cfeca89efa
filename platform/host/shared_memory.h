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

  // How create maps the memory: every page allocated and mapped at once; pages
  // neither allocated nor mapped until first touched (a shadow that is mostly
  // unused); or not mapped yet, for memory filled by write and then map.
  enum class Pages { kPopulated, kOnTouch, kUnmapped };

  // False with error when size is 0, does not fit the address space, or the
  // system refuses the memory.
  bool create(const char *name, uint64_t size, std::string &error,
              Pages pages = Pages::kPopulated);
  // Copies n bytes to offset through the descriptor. The kernel allocates each
  // fresh page as it copies, which costs about half of faulting the same pages
  // in through a mapping. False with error when the system refuses.
  bool write(uint64_t offset, const uint8_t *bytes, size_t n, std::string &error);
  // Maps memory made unmapped; a no-op when mapped. Its pages exist, so they
  // are mapped as they are touched, cheaply, and not at all when the host
  // never reads them (a drawable that a merge replaces whole).
  bool map(std::string &error);
  int fd() const { return fd_; }
  uint8_t *data() const { return data_; }
  uint64_t size() const { return size_; }
  // Exchanges the two blocks (descriptor, mapping, size).
  void swap(SharedMemory &other);
  // Unmaps and closes on a thread of its own (background_release.h); the
  // object is left empty.
  void release_in_background();

 private:
  bool map_pages(bool populate, std::string &error);

  int fd_ = -1;
  uint8_t *data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace kelo::host

#endif

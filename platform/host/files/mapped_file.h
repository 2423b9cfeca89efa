// A regular file's bytes mapped read-only, for decoding without a copy.
// Another program may shrink the file while it is read, and touching a
// mapped page past the new end would end kelo with SIGBUS. A handler maps a
// page of zeros over such a page instead and marks the mapping, so the
// reader goes on over zeros and changed() tells the caller that what it read
// is not the file.
#ifndef KELO_HOST_MAPPED_FILE_H
#define KELO_HOST_MAPPED_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kelo::host {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  // Maps the file when it is a regular, non-empty file of at most max_bytes;
  // false otherwise (nothing mapped; the caller reads it another way).
  bool map(const std::string &path, size_t max_bytes);
  std::string_view view() const;
  // Drops the mapping's pages before offset from this process (the file and
  // its page cache stay), in steps of kReleaseStep bytes so that the cost
  // stays small; they read again as the file if touched.
  static constexpr size_t kReleaseStep = size_t(4) << 20;
  void release_before(size_t offset);
  // True once a page was found gone (the file shrank, or could not be read)
  // and zeros were read in its place.
  bool changed() const;

 private:
  void *data_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;
  int slot_ = -1;
};

}  // namespace kelo::host

#endif

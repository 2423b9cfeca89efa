// Little-endian records with checked lengths, shared by the host's binary
// files (last-values store, procedure records): a writer that appends, a
// reader that never reads past its end, and the FNV-1a checksum that closes
// each file so that damage anywhere is noticed.
#ifndef KELO_HOST_BINARY_IO_H
#define KELO_HOST_BINARY_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelo::host {

uint64_t fnv1a64(const void *data, size_t size);

class ByteWriter {
 public:
  void u32(uint32_t v);
  void i32(int32_t v) { u32((uint32_t)v); }
  void u64(uint64_t v);
  void i64(int64_t v) { u64((uint64_t)v); }
  void raw(const void *data, size_t size) { out_.append((const char *)data, size); }
  // A u32 length, then the bytes.
  void bytes(const std::string &s);
  // Appends the checksum of everything written so far.
  void close_with_checksum() { u64(fnv1a64(out_.data(), out_.size())); }
  const std::string &str() const { return out_; }

 private:
  std::string out_;
};

// Every read returns false (and leaves the output alone) when the bytes end
// early; callers turn that into their own "truncated" message.
class ByteReader {
 public:
  ByteReader(const char *data, size_t size) : p_(data), end_(data + size) {}
  size_t remaining() const { return (size_t)(end_ - p_); }
  bool u32(uint32_t &v);
  bool i32(int32_t &v);
  bool u64(uint64_t &v);
  bool i64(int64_t &v);
  // A u32 length no larger than max_len, then that many bytes.
  bool bytes(std::string &s, size_t max_len);
  bool skip_prefix(const std::string &prefix);

 private:
  const char *p_, *end_;
};

// Checks the trailing 8-byte checksum of bytes; on success body_size is the
// size of what it covers.
bool verify_checksum(const std::string &bytes, size_t &body_size);

}  // namespace kelo::host

#endif

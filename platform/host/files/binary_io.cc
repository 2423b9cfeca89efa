/*
 * Integers are split and joined by shifts, so the stored byte order does not depend on the
 * machine. ByteReader's reads share the cursor p_, which stays where it was when a read fails, so
 * the caller can try another reading from there. verify_checksum reads back the u64 that
 * close_with_checksum appended and compares it with a hash of the bytes before it.
 */
#include "files/binary_io.h"

#include <cstring>

namespace kelo::host {

uint64_t fnv1a64(const void *data, size_t size) {
  const unsigned char *p = (const unsigned char *)data;
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; i++) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

void ByteWriter::u32(uint32_t v) {
  unsigned char b[4];
  for (int i = 0; i < 4; i++) b[i] = (unsigned char)(v >> (8 * i));
  raw(b, 4);
}

void ByteWriter::u64(uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; i++) b[i] = (unsigned char)(v >> (8 * i));
  raw(b, 8);
}

void ByteWriter::bytes(const std::string &s) {
  u32((uint32_t)s.size());
  raw(s.data(), s.size());
}

bool ByteReader::u32(uint32_t &v) {
  if (remaining() < 4) return false;
  const unsigned char *b = (const unsigned char *)p_;
  // Lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513.
  v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  p_ += 4;
  return true;
}

bool ByteReader::i32(int32_t &v) {
  uint32_t u;
  if (!u32(u)) return false;
  v = (int32_t)u;
  return true;
}

bool ByteReader::u64(uint64_t &v) {
  if (remaining() < 8) return false;
  const unsigned char *b = (const unsigned char *)p_;
  uint64_t r = 0;
  for (int i = 7; i >= 0; i--) r = r << 8 | b[i];
  v = r;
  p_ += 8;
  return true;
}

bool ByteReader::i64(int64_t &v) {
  uint64_t u;
  if (!u64(u)) return false;
  v = (int64_t)u;
  return true;
}

bool ByteReader::bytes(std::string &s, size_t max_len) {
  // u32 moves the cursor past the length, so a length that is refused afterwards needs this to go
  // back to.
  const char *start = p_;
  uint32_t len;
  if (!u32(len)) return false;
  if (len > max_len || len > remaining()) {
    p_ = start;
    return false;
  }
  s.assign(p_, len);
  p_ += len;
  return true;
}

bool ByteReader::skip_prefix(const std::string &prefix) {
  if (remaining() < prefix.size() || memcmp(p_, prefix.data(), prefix.size()) != 0) return false;
  p_ += prefix.size();
  return true;
}

bool verify_checksum(const std::string &bytes, size_t &body_size) {
  // Without this the subtraction below would wrap for inputs shorter than a checksum.
  if (bytes.size() < 8) return false;
  size_t body = bytes.size() - 8;
  ByteReader r(bytes.data() + body, 8);
  uint64_t stored = 0;
  r.u64(stored);
  if (stored != fnv1a64(bytes.data(), body)) return false;
  body_size = body;
  return true;
}

}  // namespace kelo::host

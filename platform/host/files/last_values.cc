// File layout (little-endian):
//   "KELO last-values 1\n"
//   u32 record count
//   per record: u32 key length, key bytes, u32 data length, data bytes
//   u64 FNV-1a checksum of everything before it
// Keys are unique, 1..kMaxKey bytes without NUL; the file ends right after
// the checksum. Anything else is a damaged store.
#include "files/last_values.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/atomic_file.h"
#include "files/binary_io.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

const char kMagic[] = "KELO last-values 1\n";
constexpr size_t kMaxKey = LastValuesStore::kMaxKeyBytes;
constexpr size_t kMaxRecord = LastValuesStore::kMaxRecordBytes;
// Shared by load, as the read limit, and by save, which refuses to write a store that load could
// not read back.
constexpr size_t kMaxFile = (size_t)256 << 20;

bool valid_key(const std::string &key) {
  return !key.empty() && key.size() <= kMaxKey && key.find('\0') == std::string::npos;
}

}  // namespace

// Records are collected in a local map and swapped in at the very end, so a failure at any step
// leaves the records held before untouched.
bool LastValuesStore::parse(const std::string &bytes, std::string &error) {
  size_t body = 0;
  ByteReader r(bytes.data(), bytes.size());
  // Checked before the checksum so that a file of another kind is reported as such and not as a
  // damaged store.
  if (!r.skip_prefix(kMagic)) {
    error = _("not a last-values store (bad header)");
    return false;
  }
  if (!verify_checksum(bytes, body)) {
    error = _("damaged last-values store (truncated or checksum mismatch)");
    return false;
  }
  // Start again just after the header, with the end set at body, so that record reads cannot run
  // into the checksum.
  r = ByteReader(bytes.data() + strlen(kMagic), body - strlen(kMagic));
  uint32_t count = 0;
  if (!r.u32(count)) {
    error = _("damaged last-values store (no record count)");
    return false;
  }
  std::map<std::string, std::vector<uint8_t>> records;
  // Nothing is allocated from count, so a count that is too high merely ends at the first record
  // that cannot be read.
  for (uint32_t i = 0; i < count; i++) {
    std::string key, data;
    if (!r.bytes(key, kMaxKey) || !r.bytes(data, kMaxRecord)) {
      error = format_message(_("damaged last-values store (record %u of %u is cut short)"), i + 1,
                             count);
      return false;
    }
    if (!valid_key(key)) {
      error = format_message(_("damaged last-values store (record %u has an invalid key)"), i + 1);
      return false;
    }
    // emplace keeps the first entry and reports the duplicate through second; plain assignment
    // would silently drop one of the records.
    if (!records.emplace(key, std::vector<uint8_t>(data.begin(), data.end())).second) {
      error = format_message(_("damaged last-values store (key '%s' appears twice)"), key.c_str());
      return false;
    }
  }
  // Catches a count that is lower than the number of records present.
  if (r.remaining() != 0) {
    error = _("damaged last-values store (unexpected bytes after the records)");
    return false;
  }
  records_.swap(records);
  return true;
}

// The map iterates in key order, so equal records give identical bytes. The sizes are cast to 32
// bits unchecked here; save tests the limits before calling.
std::string LastValuesStore::serialize() const {
  ByteWriter w;
  w.raw(kMagic, strlen(kMagic));
  w.u32((uint32_t)records_.size());
  for (const auto &[key, data] : records_) {
    w.bytes(key);
    w.u32((uint32_t)data.size());
    w.raw(data.data(), data.size());
  }
  w.close_with_checksum();
  return w.str();
}

bool LastValuesStore::load(const std::string &path, std::string &error) {
  struct stat st;
  // Unlike a failed read or parse, which keeps the current records, a missing file empties the
  // store.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    records_.clear();
    return true;
  }
  std::string bytes, why;
  if (!read_whole_file(path, bytes, error, kMaxFile)) return false;
  if (!parse(bytes, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool LastValuesStore::save(const std::string &path, std::string &error) const {
  // Refuse what load would reject, so that a save never damages the store.
  size_t total = 0;
  for (const auto &[key, data] : records_) {
    if (!valid_key(key) || data.size() > kMaxRecord) {
      error = format_message(_("%s: cannot store the record '%s': its key or its %zu bytes exceed the limits"),
                             path.c_str(), key.c_str(), data.size());
      return false;
    }
    // The 8 covers the two u32 lengths of a record: a 3-byte key with 5 bytes of data counts as
    // 16.
    total += key.size() + data.size() + 8;
  }
  // The 64 bytes held back leave room for the 19-byte header, the 4-byte count and the 8-byte
  // checksum, 31 in all.
  if (total > kMaxFile - 64) {
    error = format_message(_("%s: the last values exceed %zu bytes"), path.c_str(), kMaxFile);
    return false;
  }
  return write_file_atomically(path, serialize(), error);
}

std::optional<std::vector<uint8_t>> LastValuesStore::get(const std::string &key) const {
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

// Nothing is checked here: an invalid key or oversized data is accepted and makes a later save
// fail. An existing record is replaced whole.
void LastValuesStore::set(const std::string &key, std::vector<uint8_t> bytes) {
  records_[key] = std::move(bytes);
}

}  // namespace kelo::host

// The last-values store: one byte record per data key, kept in a file in
// KELO_HOME that is rewritten atomically.
#ifndef KELO_HOST_LAST_VALUES_H
#define KELO_HOST_LAST_VALUES_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelo::host {

class LastValuesStore {
 public:
  // Limits of a record that the file holds; save fails (leaving the file as
  // it was) while any record exceeds them.
  static constexpr size_t kMaxKeyBytes = 1024;
  static constexpr size_t kMaxRecordBytes = (size_t)16 << 20;

  // A missing file is an empty store; a damaged one is an error (the file is
  // left alone so nothing is lost).
  bool load(const std::string &path, std::string &error);
  bool save(const std::string &path, std::string &error) const;

  std::optional<std::vector<uint8_t>> get(const std::string &key) const;
  void set(const std::string &key, std::vector<uint8_t> bytes);
  const std::map<std::string, std::vector<uint8_t>> &records() const { return records_; }

  // Parse and produce the file's bytes (for fuzzing and tests).
  bool parse(const std::string &bytes, std::string &error);
  std::string serialize() const;

 private:
  std::map<std::string, std::vector<uint8_t>> records_;
};

}  // namespace kelo::host

#endif

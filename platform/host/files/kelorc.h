// kelorc: the host's text configuration, one `(key "value")` per line, `#`
// comments, `\"` and `\\` escapes inside values. `${kelo_dir}` and
// `${kelo_data_dir}` in values expand to the personal and data directories.
#ifndef KELO_HOST_KELORC_H
#define KELO_HOST_KELORC_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelo::host {

class Kelorc {
 public:
  // A missing file is an empty configuration. Malformed lines are reported
  // in warnings (file:line: what) and skipped. Both merge into the values
  // already held (a later line or file wins) and return false when a line
  // was skipped or the file could not be read.
  bool load(const std::string &path, const std::string &kelo_dir, const std::string &data_dir,
            std::vector<std::string> &warnings);
  bool parse(const std::string &text, const std::string &kelo_dir, const std::string &data_dir,
             std::vector<std::string> &warnings, const std::string &source_name = "kelorc");
  std::optional<std::string> query(const std::string &key) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace kelo::host

#endif

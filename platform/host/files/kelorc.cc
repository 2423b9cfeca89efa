// Each line is blank, a '#' comment, or `(key "value")` with blanks allowed
// around the parts and a '#' comment after the closing parenthesis. Keys are
// letters, digits, '-' and '_'. Parsing merges into what is already there,
// so a later line or file overrides an earlier one.
#include "files/kelorc.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/atomic_file.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

// Size limit, 16 MiB, that load hands to read_whole_file; parse itself sets no limit on its text.
constexpr size_t kMaxKelorc = (size_t)16 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The GLib test is ASCII-only and ignores the locale, so a byte of a UTF-8 letter ends the key.
bool is_key_char(char c) { return g_ascii_isalnum(c) || c == '-' || c == '_'; }

// Parses one non-comment line into key and raw value; false with why.
bool parse_line(const std::string &line, std::string &key, std::string &value, std::string &why) {
  size_t i = 0, n = line.size();
  while (i < n && is_blank(line[i])) i++;
  if (i == n || line[i] != '(') {
    why = _("expected a line of the form (key \"value\")");
    return false;
  }
  i++;
  while (i < n && is_blank(line[i])) i++;
  size_t key_start = i;
  while (i < n && is_key_char(line[i])) i++;
  if (i == key_start) {
    why = _("missing key after '('");
    return false;
  }
  key = line.substr(key_start, i - key_start);
  // Remembered so that the check below can tell whether a blank was passed. For `(a"b")` i is
  // still 2, equal to after_key, and the line is refused although a quote follows.
  size_t after_key = i;
  while (i < n && is_blank(line[i])) i++;
  if (i == n || line[i] != '"' || i == after_key) {
    why = _("expected a blank and a quoted value after the key");
    return false;
  }
  i++;
  value.clear();
  // Every read of line[i] in this loop comes after a test of i against n, so a line that stops
  // inside the value, even right after a backslash, fails instead of reading past the end.
  for (;;) {
    if (i == n) {
      why = _("value has no closing quote");
      return false;
    }
    char c = line[i++];
    if (c == '"') break;
    if (c == '\\') {
      if (i == n || (line[i] != '"' && line[i] != '\\')) {
        why = _("unknown escape in value (only \\\" and \\\\ are allowed)");
        return false;
      }
      // The escaped character is taken here, after the closing-quote test, so `\"` adds a quote to
      // the value without ending it.
      c = line[i++];
    }
    value.push_back(c);
  }
  while (i < n && is_blank(line[i])) i++;
  if (i == n || line[i] != ')') {
    why = _("expected ')' after the value");
    return false;
  }
  i++;
  while (i < n && is_blank(line[i])) i++;
  // No blank is needed before the comment: `(a "b")#c` is accepted.
  if (i < n && line[i] != '#') {
    why = _("unexpected text after ')'");
    return false;
  }
  return true;
}

// Replaces ${kelo_dir} and ${kelo_data_dir}; other ${...} stay as written.
std::string expand(const std::string &value, const std::string &kelo_dir,
                   const std::string &data_dir, const std::string &where,
                   std::vector<std::string> &warnings) {
  // One pass from left to right, in which inserted text is never scanned again, so a directory
  // whose name holds "${" cannot cause further expansion. For "${kelo_dir}/x" with kelo_dir "/h",
  // open is 0 and close is 10, the name is the 8 characters between the braces, and the scan goes
  // on at 11, giving "/h/x".
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t open = value.find("${", i);
    if (open == std::string::npos) {
      out.append(value, i, std::string::npos);
      break;
    }
    out.append(value, i, open - i);
    // The search starts after the "${", so "${}" yields an empty name, which is reported as
    // unknown and kept.
    size_t close = value.find('}', open + 2);
    if (close == std::string::npos) {
      warnings.push_back(format_message(_("%s: unterminated '${' left as written"), where.c_str()));
      out.append(value, open, std::string::npos);
      break;
    }
    std::string name = value.substr(open + 2, close - open - 2);
    if (name == "kelo_dir") {
      out += kelo_dir;
    } else if (name == "kelo_data_dir") {
      out += data_dir;
    } else {
      warnings.push_back(format_message(_("%s: unknown variable ${%s} left as written"),
                                        where.c_str(), name.c_str()));
      out.append(value, open, close - open + 1);
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

bool Kelorc::parse(const std::string &text, const std::string &kelo_dir,
                   const std::string &data_dir, std::vector<std::string> &warnings,
                   const std::string &source_name) {
  bool all_good = true;
  size_t start = 0;
  // Blank and comment lines count too, so lineno matches what an editor shows. A final newline
  // leaves start equal to the size and adds no extra line.
  for (int lineno = 1; start < text.size(); lineno++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string where = format_message("%s:%d", source_name.c_str(), lineno);
    std::string key, value, why;
    // Tested before parse_line, which would accept a NUL inside a quoted value. Comment lines were
    // already passed over and may hold one.
    if (line.find('\0') != std::string::npos) {
      why = _("line holds a NUL byte");
    } else if (parse_line(line, key, value, why)) {
      // Variables are expanded now, so values_ holds the final text and later directory changes do
      // not reach it. Warnings from expand leave all_good true, because the line is still stored.
      values_[key] = expand(value, kelo_dir, data_dir, where, warnings);
      continue;
    }
    warnings.push_back(format_message(_("%s: %s; line skipped"), where.c_str(), why.c_str()));
    all_good = false;
  }
  return all_good;
}

bool Kelorc::load(const std::string &path, const std::string &kelo_dir,
                  const std::string &data_dir, std::vector<std::string> &warnings) {
  struct stat st;
  // Only ENOENT counts as a missing file, and the values already held stay. After any other stat
  // failure the read is still tried, and its error becomes the warning.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::string text, error;
  if (!read_whole_file(path, text, error, kMaxKelorc)) {
    warnings.push_back(error);
    return false;
  }
  return parse(text, kelo_dir, data_dir, warnings, path);
}

// An unset key gives nullopt, while `(key "")` gives an empty string, so callers can tell the two
// apart.
std::optional<std::string> Kelorc::query(const std::string &key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kelo::host

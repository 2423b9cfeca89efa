// Gradient files:
//   KELO Gradient 1
//   name: Deep Sea
//   # position red green blue alpha, each 0..1, positions non-decreasing
//   0 0.01 0.03 0.12 1
//   1 0.40 0.85 0.95 1
// The header line comes first; blank lines and '#' comments may follow
// anywhere; the name line precedes the stops; at least one stop. Numbers are
// plain decimals read in the C locale.
//
// A set keeps its gradients in name order: names compared after Unicode case
// folding, ties in byte order. Folders are read in the order given and the
// files of a folder in byte order of their file names; hidden files and
// editor backups (ending in '~') are ignored. The first gradient of a name
// wins. Until set_active picks one, the first name in order is active.
#include "files/gradients.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "files/atomic_file.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

// Parses gradient text into sorted colour stops, interpolates between them, and keeps a set of
// named gradients with one active. Folder loading can be deferred: the folders are remembered, and
// the set's other operations call load_pending first, so the disk is read when the set is first
// used. Loading a folder parses each candidate file and passes the new names to add, which keeps
// the list sorted. Sampling the set looks up the active name and evaluates that gradient at evenly
// spaced positions. Problems with files become warnings and do not stop the loading.
const char kHeader[] = "KELO Gradient 1";
constexpr size_t kMaxName = 255;
constexpr size_t kMaxGradientFile = (size_t)1 << 20;

std::string trim_blanks(const std::string &s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A plain decimal number (no hex, no inf or nan words) that is finite.
bool parse_number(const std::string &token, double &v) {
  if (token.empty() || token.find_first_not_of("0123456789.eE+-") != std::string::npos)
    return false;
  char *end = nullptr;
  errno = 0;
  v = g_ascii_strtod(token.c_str(), &end);
  return end == token.c_str() + token.size() && std::isfinite(v) && errno != ERANGE;
}

void split_blanks(const std::string &line, std::vector<std::string> &tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
}

std::string order_key(const std::string &name) {
  char *folded = g_utf8_casefold(name.c_str(), (gssize)name.size());
  std::string key(folded ? folded : "");
  g_free(folded);
  return key;
}

// Comparing raw bytes when the folded keys are equal makes this a strict order over distinct
// names: "sea" and "Sea" fold alike, yet "Sea" always sorts first.
bool name_before(const std::string &a, const std::string &b) {
  std::string ka = order_key(a), kb = order_key(b);
  if (ka != kb) return ka < kb;
  return a < b;
}

}  // namespace

// Needs stops in non-decreasing position order, which parse_gradient enforces. Outside the range
// of the stops, the nearest end stop's colour holds.
void Gradient::sample(double t, double rgba[4]) const {
  if (stops.empty()) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0;
    return;
  }
  if (!(t >= 0.0)) t = 0.0;  // NaN too
  if (t > 1.0) t = 1.0;
  // The last stop at or before t; a repeated position is a hard edge whose
  // later colour holds from that position on.
  auto after = std::upper_bound(stops.begin(), stops.end(), t,
                                [](double v, const GradientStop &s) { return v < s.position; });
  // When t lies before the first stop, step forward so that a is that first stop; the test below
  // then returns its colour unchanged.
  if (after == stops.begin()) after++;
  const GradientStop &a = *(after - 1);
  if (after == stops.end() || t <= a.position) {
    rgba[0] = a.r;
    rgba[1] = a.g;
    rgba[2] = a.b;
    rgba[3] = a.a;
    return;
  }
  const GradientStop &b = *after;
  // Here a.position < t < b.position, so the divisor is above zero even with repeated positions.
  // With stops at 0.2 and 0.6, t = 0.3 gives f = 0.1 / 0.4 = 0.25, a quarter of the way from a to
  // b.
  const double f = (t - a.position) / (b.position - a.position);
  rgba[0] = a.r + (b.r - a.r) * f;
  rgba[1] = a.g + (b.g - a.g) * f;
  rgba[2] = a.b + (b.b - a.b) * f;
  rgba[3] = a.a + (b.a - a.a) * f;
}

bool parse_gradient(const std::string &text, Gradient &out, std::string &error,
                    const std::string &source_name) {
  // Built up locally and moved to out only at the end, so a failed parse leaves the caller's
  // gradient as it was.
  Gradient g;
  bool have_name = false;
  size_t start = 0;
  int lineno = 0;
  std::vector<std::string> tokens;
  // Prefixes the message with the current line number. Checks made after the loop report the last
  // line read, or 0 for empty text.
  auto fail = [&](const char *what) {
    error = format_message("%s:%d: %s", source_name.c_str(), lineno, what);
    return false;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Steps past the newline. For a last line without one, this goes beyond the text size and ends
    // the loop.
    start = end + 1;
    lineno++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return fail(_("line holds a NUL byte"));
    if (lineno == 1) {
      if (line != kHeader) return fail(_("not a gradient file (first line must be \"KELO Gradient 1\")"));
      continue;
    }
    std::string trimmed = trim_blanks(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!have_name) {
      if (trimmed.compare(0, 5, "name:") != 0) return fail(_("expected \"name: ...\" before the stops"));
      g.name = trim_blanks(trimmed.substr(5));
      if (g.name.empty()) return fail(_("the gradient has an empty name"));
      if (g.name.size() > kMaxName) return fail(_("the gradient name is longer than 255 bytes"));
      if (!g_utf8_validate(g.name.data(), (gssize)g.name.size(), nullptr))
        return fail(_("the gradient name is not valid UTF-8"));
      // UTF-8 validation accepts control characters, so they are refused separately. The unsigned
      // type keeps bytes of 0x80 and above from comparing as negative.
      for (unsigned char c : g.name)
        if (c < 0x20 || c == 0x7f) return fail(_("the gradient name holds a control character"));
      have_name = true;
      continue;
    }
    split_blanks(trimmed, tokens);
    if (tokens.size() != 5) return fail(_("expected a stop: position red green blue alpha"));
    double v[5];
    for (int k = 0; k < 5; k++) {
      if (!parse_number(tokens[k], v[k])) return fail(_("a stop value is not a finite number"));
      if (!(v[k] >= 0.0 && v[k] <= 1.0)) return fail(_("a stop value is outside 0..1"));
    }
    // Equal positions are allowed and make a hard edge. A decrease would break the binary search
    // in Gradient::sample.
    if (!g.stops.empty() && v[0] < g.stops.back().position)
      return fail(_("stop positions must not decrease"));
    g.stops.push_back(GradientStop{v[0], v[1], v[2], v[3], v[4]});
  }
  if (lineno == 0) return fail(_("empty file"));
  if (!have_name) return fail(_("no \"name:\" line"));
  if (g.stops.empty()) return fail(_("the gradient has no stops"));
  out = std::move(g);
  return true;
}

void GradientSet::load_dirs_on_first_use(std::vector<std::string> dirs,
                                         std::function<void(const std::string &)> warn) {
  pending_dirs_ = std::move(dirs);
  pending_warn_ = std::move(warn);
}

// The folder list is emptied before loading starts, because load_dirs and add both call back into
// this method; with the list still filled they would recurse without end.
void GradientSet::load_pending() {
  if (pending_dirs_.empty()) return;
  const std::vector<std::string> dirs = std::move(pending_dirs_);
  pending_dirs_.clear();
  std::vector<std::string> warnings;
  load_dirs(dirs, warnings);
  for (const std::string &w : warnings) pending_warn_(w);
}

// A gradient with the same name is replaced in place, which leaves the order and the active name
// valid. This differs from load_dirs, which skips duplicates before it gets here.
void GradientSet::add(Gradient g) {
  load_pending();
  for (Gradient &existing : gradients_) {
    if (existing.name == g.name) {
      existing = std::move(g);
      return;
    }
  }
  auto pos = std::upper_bound(gradients_.begin(), gradients_.end(), g,
                              [](const Gradient &a, const Gradient &b) {
                                return name_before(a.name, b.name);
                              });
  gradients_.insert(pos, std::move(g));
  // Until a choice is made, the active name follows the front of the list, so adding "Amber" to a
  // set that starts with "Blue" makes "Amber" active.
  if (!active_chosen_) active_ = gradients_.front().name;
}

void GradientSet::load_dirs(const std::vector<std::string> &dirs,
                            std::vector<std::string> &warnings) {
  // Folders registered earlier are loaded first, so their gradients win over same-named ones from
  // dirs.
  load_pending();
  // Covers this call only. It lets the duplicate warning name the earlier file; a gradient that
  // was in the set before the call gets the shorter message.
  std::map<std::string, std::string> loaded_from;
  for (const std::string &dir : dirs) {
    GError *gerr = nullptr;
    GDir *d = g_dir_open(dir.c_str(), 0, &gerr);
    if (!d) {
      // A folder that does not exist is passed over silently; other failures to open it produce a
      // warning.
      if (!g_error_matches(gerr, G_FILE_ERROR, G_FILE_ERROR_NOENT))
        warnings.push_back(format_message(_("%s: cannot read the gradient folder: %s"),
                                          dir.c_str(), gerr->message));
      g_clear_error(&gerr);
      continue;
    }
    std::vector<std::string> files;
    while (const char *entry = g_dir_read_name(d)) {
      size_t len = strlen(entry);
      if (entry[0] == '.' || (len > 0 && entry[len - 1] == '~')) continue;
      files.push_back(entry);
    }
    g_dir_close(d);
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      std::string path = dir + "/" + file;
      struct stat st;
      // stat follows symbolic links, so a link to a regular file is accepted, while subfolders and
      // broken links are skipped without a warning.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string text, error;
      Gradient g;
      if (!read_whole_file(path, text, error, kMaxGradientFile) ||
          !parse_gradient(text, g, error, path)) {
        warnings.push_back(error + _("; file skipped"));
        continue;
      }
      auto seen = loaded_from.find(g.name);
      bool present = std::any_of(gradients_.begin(), gradients_.end(),
                                 [&](const Gradient &x) { return x.name == g.name; });
      if (present) {
        warnings.push_back(
            seen != loaded_from.end()
                ? format_message(_("%s: a gradient named '%s' was already loaded from %s; skipped"),
                                 path.c_str(), g.name.c_str(), seen->second.c_str())
                : format_message(_("%s: a gradient named '%s' is already loaded; skipped"),
                                 path.c_str(), g.name.c_str()));
        continue;
      }
      loaded_from[g.name] = path;
      add(std::move(g));
    }
  }
}

std::vector<std::string> GradientSet::names() {
  load_pending();
  std::vector<std::string> out;
  out.reserve(gradients_.size());
  for (const Gradient &g : gradients_) out.push_back(g.name);
  return out;
}

const std::string &GradientSet::active() {
  load_pending();
  return active_;
}

// An unknown name returns false and keeps the current choice. Success stops add from moving the
// active name to the front of the list.
bool GradientSet::set_active(const std::string &name) {
  load_pending();
  for (const Gradient &g : gradients_) {
    if (g.name == name) {
      active_ = name;
      active_chosen_ = true;
      return true;
    }
  }
  return false;
}

// Returns n * 4 doubles, RGBA for each sample, or an empty vector when n is zero or less.
std::vector<double> GradientSet::sample_uniform(int n) {
  load_pending();
  std::vector<double> out;
  if (n <= 0) return out;
  // Without any gradient, a black to white opaque ramp stands in.
  static const Gradient fallback{"", {{0.0, 0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 1.0}}};
  const Gradient *g = &fallback;
  for (const Gradient &x : gradients_)
    if (x.name == active_) g = &x;
  out.resize((size_t)n * 4);
  for (int i = 0; i < n; i++) {
    // Both ends are included: n = 5 samples 0, 0.25, 0.5, 0.75 and 1. A single sample is taken at
    // 0, which also avoids dividing by zero.
    const double t = n == 1 ? 0.0 : (double)i / (double)(n - 1);
    g->sample(t, &out[(size_t)i * 4]);
  }
  return out;
}

}  // namespace kelo::host

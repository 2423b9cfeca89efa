// Resource directory lookup and listings.
#include "resources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

// Finds files by walking a cached list of directories in order, and lists the regular files of one
// subfolder across them. The two lookups and the listing all get the list through parsepath, which
// asks the installed provider the first time it is needed. The two name checks at the end touch no
// directory and judge the text alone.
resource_path_provider_t path_provider = nullptr;
bool path_built = false;
std::vector<std::string> path_dirs;

std::string join(const std::string &dir, const char *name) {
  if (!dir.empty() && dir.back() == G_DIR_SEPARATOR) return dir + name;
  return dir + G_DIR_SEPARATOR_S + name;
}

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or an
// unreadable path gives false.
bool is_regular(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void set_resource_path_provider(resource_path_provider_t provider) {
  path_provider = provider;
  path_built = false;
  path_dirs.clear();
}

const std::vector<std::string> &parsepath(void) {
  if (!path_built) {
    // Set before the provider is consulted, so an empty result is cached too and stays until
    // set_resource_path_provider clears the flag.
    path_built = true;
    if (path_provider) path_dirs = path_provider();
  }
  return path_dirs;
}

std::string findfile(const char *name) {
  if (name == nullptr) return "";
  for (const std::string &dir : parsepath()) {
    const std::string candidate = join(dir, name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return "";
}

std::string findregularfile(const char *name) {
  if (name == nullptr) return "";
  for (const std::string &dir : parsepath()) {
    const std::string candidate = join(dir, name);
    if (is_regular(candidate)) return candidate;
  }
  return "";
}

resource_listing_t resource_listing(const char *subdir, const char *select) {
  resource_listing_t out;
  const char *wanted = nullptr;
  if (select && *select) {
    const char *slash = std::strrchr(select, '/');
    // Points into select, so no copy is made: "Brushes/x.pgm" gives "x.pgm".
    wanted = slash ? slash + 1 : select;
  }
  for (const std::string &dir : parsepath()) {
    const std::string folder = join(dir, subdir);
    DIR *d = opendir(folder.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> names;
    // The regular-file test also drops ".", ".." and subfolders.
    while (const struct dirent *e = readdir(d))
      if (is_regular(join(folder, e->d_name))) names.emplace_back(e->d_name);
    closedir(d);
    // Sorting each directory's names before they are appended keeps the directories in search
    // order; a name present in two of them is listed twice.
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
      return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    gint match = -1;
    for (const std::string &n : names) {
      if (wanted && n == wanted) match = (gint)out.names.size();
      out.names.push_back(n);
    }
    out.selected = match >= 0 ? match : (out.names.empty() ? -1 : 0);
  }
  return out;
}

bool resource_plain_name(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

bool resource_name_is_safe(const char *name) {
  if (name == nullptr || *name == '\0' || *name == '/') return false;
  if (std::strchr(name, '\\') != nullptr) return false;
  const char *p = name;
  while (*p) {
    const char *end = std::strchr(p, '/');
    const size_t len = end ? (size_t)(end - p) : std::strlen(p);
    // Compares whole components: "a/../b" is refused at its second one, while "..a/b" passes.
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

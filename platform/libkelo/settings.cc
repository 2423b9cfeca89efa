// The host's configuration, directories and search paths.
#include <unistd.h>

#include <string>

#include "host_link.h"
#include "kelo.h"

using namespace kelo::lib;

namespace {

// A directory without its trailing separators (the root stays "/").
const gchar *without_trailing_separator(const std::string &dir, std::string &cache) {
  cache = dir;
  while (cache.size() > 1 && cache.back() == G_DIR_SEPARATOR) cache.pop_back();
  // Points into the calling function's static string: callers must not free it, and that
  // function's next call may invalidate it.
  return cache.c_str();
}

}  // namespace

gchar *kelo_kelorc_query(const gchar *token) {
  if (token == nullptr || *token == '\0') return nullptr;
  kelo::protocol::StringReply reply;
  // Null covers both a failed request and a token the host does not have; otherwise the caller
  // frees the copy.
  if (!request(kelo::protocol::KelorcQuery{token}, reply) || !reply.found) return nullptr;
  return g_strdup(reply.text.c_str());
}

const gchar *kelo_directory(void) {
  static std::string dir;
  return without_trailing_separator(directories().personal, dir);
}

const gchar *kelo_data_directory(void) {
  static std::string dir;
  return without_trailing_separator(directories().data, dir);
}

const gchar *kelo_toplevel_directory(void) {
  static std::string dir;
  return without_trailing_separator(directories().toplevel, dir);
}

gchar *kelo_personal_rc_file(const gchar *basename) {
  // A null basename ends the argument list early and yields the directory alone. The caller frees
  // the result.
  return g_build_filename(kelo_directory(), basename, nullptr);
}

gchar *kelo_gtkrc(void) { return kelo_personal_rc_file("gtkrc"); }

GList *kelo_path_parse(const gchar *path, gint max_paths, gboolean check, GList **check_failed) {
  if (check_failed) *check_failed = nullptr;
  if (path == nullptr || max_paths <= 0) return nullptr;
  GList *found = nullptr, *failed = nullptr;
  gchar **parts = g_strsplit(path, ";", -1);
  gint taken = 0;
  for (gchar **p = parts; *p && taken < max_paths; p++) {
    std::string dir(*p);
    if (dir.empty()) continue;
    // Counted before the directory test, so missing entries use up the limit too: with "a;gone;b"
    // and a limit of 2, b is never looked at. Empty entries cost nothing.
    taken++;
    if (dir.back() != G_DIR_SEPARATOR) dir += G_DIR_SEPARATOR;
    if (!check || g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR))
      found = g_list_prepend(found, g_strdup(dir.c_str()));
    else
      failed = g_list_prepend(failed, g_strdup(dir.c_str()));
  }
  g_strfreev(parts);
  // The failures go to the caller, who frees them like the result, or are freed here when nobody
  // asked. Prepending and reversing keeps path order without walking the list for each append.
  if (check_failed)
    *check_failed = g_list_reverse(failed);
  else
    g_list_free_full(failed, g_free);
  return g_list_reverse(found);
}

// The first writable directory in list order wins; the result is a copy, so the list can be freed
// independently.
gchar *kelo_path_get_user_writable_dir(GList *path) {
  for (GList *l = path; l; l = l->next) {
    const gchar *dir = static_cast<const gchar *>(l->data);
    if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR) && access(dir, W_OK) == 0)
      return g_strdup(dir);
  }
  return nullptr;
}

void kelo_path_free(GList *path) { g_list_free_full(path, g_free); }

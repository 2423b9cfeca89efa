/*
 * Fills a Locations in two independent steps: find_installation derives the program's folders from
 * its own executable, and find_home settles and creates the user's folder. plugin_path_folders
 * turns a kelorc value into usable folders, so it can run only once kelorc has been read.
 * Environment variables override the defaults, and one that is set but empty counts as unset.
 * Folder names taken from the user are made absolute, so a later change of the current folder does
 * not affect them.
 */
#include "cli_locations.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/i18n.h"

namespace kelo::host {

namespace {

std::string dirname_of(const std::string &path) {
  gchar *d = g_path_get_dirname(path.c_str());
  std::string out(d);
  g_free(d);
  return out;
}

std::string env_or_empty(const char *name) {
  const char *v = getenv(name);
  return v ? std::string(v) : std::string();
}

// Absolute path without a trailing separator ("/" stays "/").
std::string absolute_dir(const std::string &path) {
  std::string out = path;
  // A relative name is joined to the current folder: "plug/" in /tmp becomes /tmp/plug/, and the
  // loop below then drops the last slash.
  if (!g_path_is_absolute(out.c_str())) {
    gchar *cwd = g_get_current_dir();
    gchar *abs = g_build_filename(cwd, out.c_str(), nullptr);
    out = abs;
    g_free(abs);
    g_free(cwd);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

bool find_installation(Locations &locations, std::string &error) {
  GError *gerror = nullptr;
  gchar *exe = g_file_read_link("/proc/self/exe", &gerror);
  if (exe == nullptr) {
    error = format_message(_("cannot find the kelo program's own location: %s"),
                           gerror ? gerror->message : "");
    g_clear_error(&gerror);
    return false;
  }
  // Two steps up from the executable: /usr/bin/kelo gives /usr/bin, then /usr.
  locations.prefix = dirname_of(dirname_of(exe));
  g_free(exe);
  locations.plugin_dir = locations.prefix + "/lib/kelo/plug-ins";
  const std::string override_dir = env_or_empty("KELO_PLUGIN_DIR");
  if (!override_dir.empty()) {
    locations.plugin_dir = absolute_dir(override_dir);
    // Symbolic links are resolved when possible; a folder that does not exist keeps its plain
    // absolute name and is no error here.
    if (char *real = realpath(locations.plugin_dir.c_str(), nullptr)) {
      locations.plugin_dir = real;
      free(real);
    }
  }
  locations.data_dir = locations.prefix + "/share/kelo";
  locations.locale_dir = locations.prefix + "/lib/locale";
  return true;
}

std::vector<std::string> plugin_path_folders(const std::string &value,
                                             std::vector<std::string> &warnings) {
  std::vector<std::string> folders;
  gchar **parts = g_strsplit(value.c_str(), ";", -1);
  for (gchar **part = parts; *part != nullptr; part++) {
    std::string folder = *part;
    // Doubled or trailing separators are harmless: "/a;;/b;" yields /a and /b.
    if (folder.empty()) continue;
    if (!g_path_is_absolute(folder.c_str())) {
      warnings.push_back(format_message(
          _("kelorc: plug-in-path: '%s' is not an absolute folder name; it is skipped"),
          folder.c_str()));
      continue;
    }
    folder = absolute_dir(folder);
    if (char *real = realpath(folder.c_str(), nullptr)) {
      folder = real;
      free(real);
    }
    // Checked after links are resolved, so a link to a folder is accepted. A missing folder keeps
    // the name from absolute_dir and is reported here.
    if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      warnings.push_back(format_message(
          _("kelorc: plug-in-path: '%s' is not a folder; it is skipped"), folder.c_str()));
      continue;
    }
    folders.push_back(folder);
  }
  g_strfreev(parts);
  return folders;
}

bool find_home(Locations &locations, std::string &error) {
  std::string home = env_or_empty("KELO_HOME");
  if (home.empty()) {
    std::string user_home = env_or_empty("HOME");
    if (user_home.empty()) {
      // The user database is the last resort, when HOME is unset or empty.
      if (const struct passwd *pw = getpwuid(getuid())) user_home = pw->pw_dir ? pw->pw_dir : "";
    }
    if (user_home.empty()) {
      error = _("cannot find the home folder: set KELO_HOME or HOME");
      return false;
    }
    home = user_home + "/.kelo";
  }
  home = absolute_dir(home);
  if (g_mkdir_with_parents(home.c_str(), 0755) != 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int e = errno;
    error = format_message(_("cannot create the kelo folder '%s': %s"), home.c_str(),
                           g_strerror(e));
    return false;
  }
  if (!g_file_test(home.c_str(), G_FILE_TEST_IS_DIR)) {
    error = format_message(_("'%s' (KELO_HOME) is not a folder"), home.c_str());
    return false;
  }
  for (const char *folder : kPersonalFolders)
    g_mkdir_with_parents((home + "/" + folder).c_str(), 0755);  // best effort
  // Stored only after every check has passed, so a failure leaves the caller's home as it was.
  locations.home = home;
  return true;
}

}  // namespace kelo::host

/*
 * Implements the helpers that commands share: messages on standard error, the KELO_TILE_SIZE
 * setting, path checks, the last-values merge and the host's setup. set_up_host fixes the order of
 * the setup: the locations first, then the Host, then kelorc, and only then the plug-in registry,
 * since kelorc can add folders to it. Warnings gather in one vector along the way and are printed
 * together near the end. Functions that can fail return false and leave the message in error for
 * the caller to print.
 */
#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "cli_commands.h"
#include "cli_options.h"
#include "files/home_lock.h"
#include "files/i18n.h"

namespace kelo::host {

void print_error(const std::string &line) { fprintf(stderr, "kelo: %s\n", line.c_str()); }

std::string warning_line(const std::string &line) {
  return std::string("kelo: ") + _("warning:") + " " + line;
}

void print_warning(const std::string &line) { fprintf(stderr, "%s\n", warning_line(line).c_str()); }

// Merges into a fresh copy read under the lock, not into ours, which may be older than the file. A
// failed load returns before save, so the file on disk is not overwritten.
bool save_last_values(const std::string &path, const LastValuesStore &ours,
                      const std::vector<std::string> &keys, std::string &error) {
  HomeLock lock;
  if (!lock.lock_folder_of(path, error)) return false;
  LastValuesStore store;
  if (!store.load(path, error)) return false;
  // A key that ours has no value for is passed over, and what the file holds under it stays.
  for (const std::string &key : keys)
    if (auto bytes = ours.get(key)) store.set(key, std::move(*bytes));
  return store.save(path, error);
}

bool tile_size_from_env(int &tile_size, std::string &error) {
  const char *env = getenv("KELO_TILE_SIZE");
  // Set before any check, so an unset or empty variable, and even a rejected one, leaves the
  // caller with 64.
  tile_size = kDefaultTileSize;
  if (env == nullptr || *env == '\0') return true;
  long v = 0;
  if (!parse_int_text(env, kMinTileSize, kMaxTileSize, v)) {
    error = format_message(_("KELO_TILE_SIZE: '%s' is not an integer from %d to %d"), env,
                           kMinTileSize, kMaxTileSize);
    return false;
  }
  tile_size = (int)v;
  return true;
}

Kelorc read_kelorc(const Locations &locations, std::vector<std::string> &warnings,
                   ReportedWarnings &reported) {
  Kelorc kelorc;
  for (const std::string &path : {locations.system_kelorc(), locations.kelorc()}) {
    // The stamp is taken before the load: if the file is edited in between, its next stamp differs
    // and its warnings count as new.
    const std::string stamp = file_stamp(path);
    // A new list for each file, so that warnings are filed under the path they came from.
    std::vector<std::string> found;
    kelorc.load(path, locations.home, locations.data_dir, found);
    reported.pass(path, stamp, found, warnings);
  }
  return kelorc;
}

std::string kelorc_stamp(const Locations &locations) {
  return file_stamp(locations.system_kelorc()) + "|" + file_stamp(locations.kelorc());
}

bool set_up_host(HostSetup &setup, int tile_size, bool refresh, std::string &error) {
  if (!find_installation(setup.locations, error) || !find_home(setup.locations, error))
    return false;
  HostConfig config;
  config.tile_size = tile_size;
  config.personal_dir = setup.locations.home;
  config.data_dir = setup.locations.data_dir;
  config.toplevel_dir = setup.locations.prefix;
  // kelo saves the result and has no undo command: the journal counts undo
  // steps without keeping a copy of the pixels each one replaced.
  config.keep_undo = false;
  setup.host = std::make_unique<Host>(config);
  // The settings, before the plug-ins: kelorc may name folders of them.
  std::vector<std::string> warnings;
  // A reference, not a copy: the folders stored in setup.locations just below are seen through loc
  // when the registry is built.
  const Locations &loc = setup.locations;
  setup.host->kelorc() = read_kelorc(loc, warnings, setup.reported_warnings);
  if (const auto path = setup.host->kelorc().query("plug-in-path"))
    setup.locations.personal_plugin_dirs = plugin_path_folders(*path, warnings);
  setup.registry = std::make_unique<PluginRegistry>(
      loc.procedure_records(), loc.plugin_dir, loc.personal_plugin_dirs);
  setup.registry->load(warnings);
  // Refreshing needs the Host, and comes after load so that it works on the records already read.
  if (refresh) setup.registry->refresh(*setup.host, warnings);
  for (const std::string &w : warnings) print_warning(w);
  // The records are a cache of what the plug-ins say: failing to write them
  // costs a query next time, nothing more.
  std::string why;
  if (!setup.registry->save(why)) print_warning(why);
  return true;
}

bool same_file(const std::string &a, const std::string &b) {
  // Compares device and inode, so a symbolic or hard link to the same file also matches. If either
  // path cannot be examined, for instance an output not yet created, the answer is false.
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string input_target_error(const std::string &path) {
  return format_message(_("%s: is an input file; kelo never changes its inputs, choose another "
                          "file to write"),
                        path.c_str());
}

std::string resolve_program(const Locations &locations, const std::string &program) {
  if (program.empty()) return program;
  // No check that the file exists: "blur" simply becomes plugin_dir + "/blur".
  if (program.find('/') == std::string::npos) return locations.plugin_dir + "/" + program;
  // The canonical path, so that one program has one record however it is named.
  if (char *real = realpath(program.c_str(), nullptr)) {
    std::string out(real);
    free(real);
    return out;
  }
  // Reached when realpath fails, as for a missing file. The name is still made absolute:
  // "sub/blur" run from /tmp gives /tmp/sub/blur.
  if (g_path_is_absolute(program.c_str())) return program;
  gchar *cwd = g_get_current_dir();
  gchar *abs = g_build_filename(cwd, program.c_str(), nullptr);
  std::string out(abs);
  g_free(abs);
  g_free(cwd);
  return out;
}

}  // namespace kelo::host

// Where `kelo` finds its plug-ins, data and translations (relative to its own
// executable, so the build tree and any install prefix work alike) and the
// user's KELO_HOME with the files kept there.
#ifndef KELO_HOST_CLI_LOCATIONS_H
#define KELO_HOST_CLI_LOCATIONS_H

#include <string>
#include <vector>

namespace kelo::host {

// Folders made inside KELO_HOME: the personal halves of the shipped
// kelorc's resource paths, so those paths hold no missing directory.
inline const char *const kPersonalFolders[] = {"glarex"};

struct Locations {
  std::string prefix;      // PREFIX of PREFIX/bin/kelo
  std::string plugin_dir;  // PREFIX/lib/kelo/plug-ins, or KELO_PLUGIN_DIR
  // The user's own plug-in folders, kelorc's "plug-in-path".
  std::vector<std::string> personal_plugin_dirs;
  std::string data_dir;    // PREFIX/share/kelo
  std::string locale_dir;  // PREFIX/lib/locale
  std::string home;        // KELO_HOME, or ~/.kelo

  std::string kelorc() const { return home + "/kelorc"; }
  // The shipped defaults, read before the personal kelorc (which wins).
  std::string system_kelorc() const { return data_dir + "/kelorc"; }
  std::string last_values() const { return home + "/last-values"; }
  std::string procedure_records() const { return home + "/procedures"; }
  std::string personal_gradients() const { return home + "/gradients"; }
  std::string data_gradients() const { return data_dir + "/gradients"; }
  // The window of `kelo open`, a module beside the installation's libraries
  // (not in a plug-in folder).
  std::string window_module() const { return prefix + "/lib/kelo/host/kelo-window.so"; }
};

// The installation directories, from /proc/self/exe. False with error when
// the executable's own path cannot be read.
bool find_installation(Locations &locations, std::string &error);
// KELO_HOME (default ~/.kelo), created with its parents when missing, with
// the personal resource folders that the shipped kelorc names (kPersonalFolders).
// False with error when it cannot be made or is not a directory.
bool find_home(Locations &locations, std::string &error);
// The folders of a "plug-in-path" value: ";"-separated, each absolute (a
// trailing "/" dropped). Empty entries are skipped; a relative one, or one
// that is not a folder, is skipped with a warning.
std::vector<std::string> plugin_path_folders(const std::string &value,
                                             std::vector<std::string> &warnings);

}  // namespace kelo::host

#endif

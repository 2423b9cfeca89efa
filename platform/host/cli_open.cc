// `kelo open [IMAGE...]`: the arguments are checked here, the windows live in
// the window module (GTK and its libraries), which only this command loads.
#include <dlfcn.h>

#include <cstdio>

#include "cli_commands.h"
#include "cli_help.h"
#include "files/i18n.h"
#include "window/window_entry.h"

namespace kelo::host {

int command_open(const std::vector<std::string> &args) {
  std::vector<std::string> files;
  bool ended = false;
  for (const std::string &a : args) {
    if (!ended && a == "--") {
      ended = true;
    } else if (!ended && (a == "--help" || a == "-h")) {
      fputs(command_help("open").c_str(), stdout);
      return kExitSuccess;
    } else if (!ended && a.size() > 1 && a[0] == '-') {
      print_error(format_message(_("open: unknown option '%s'"), a.c_str()));
      return kExitCallingError;
    } else {
      files.push_back(a);
    }
  }
  int tile_size = kDefaultTileSize;
  std::string error;
  if (!tile_size_from_env(tile_size, error)) {
    print_error(error);
    return kExitCallingError;
  }
  Locations locations;
  if (!find_installation(locations, error)) {
    print_error(error);
    return kExitFailure;
  }
  // Loaded for good: GTK cannot be unloaded, and the process ends with the
  // windows.
  const std::string path = locations.window_module();
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void *entry = module != nullptr ? dlsym(module, kWindowEntryName) : nullptr;
  if (entry == nullptr) {
    const char *why = dlerror();
    print_error(format_message(_("cannot load the window module '%s': %s"), path.c_str(),
                               why != nullptr ? why : ""));
    return kExitFailure;
  }
  return reinterpret_cast<WindowEntry>(entry)(files, tile_size);
}

}  // namespace kelo::host

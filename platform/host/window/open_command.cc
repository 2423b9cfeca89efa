// `kelo open [IMAGE...]`: the host window, on the same host state as `kelo run`
// (KELO_HOME's kelorc, gradients, last values and procedure records).
#include <gtk/gtk.h>

#include <cstdio>

#include "cli_commands.h"
#include "cli_help.h"
#include "files/i18n.h"
#include "host_settings.h"
#include "image_window.h"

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
  if (!gtk_init_check(nullptr, nullptr)) {
    print_error(_("cannot open the display (is DISPLAY set?)"));
    return kExitFailure;
  }
  HostSetup setup;
  if (!set_up_host(setup, tile_size, true, error)) {
    print_error(error);
    return kExitFailure;
  }
  std::vector<std::string> warnings;
  setup.host->gradients().load_dirs(
      {setup.locations.personal_gradients(), setup.locations.data_gradients()}, warnings);
  const bool loaded = load_host_settings(setup, warnings, error);
  for (const std::string &w : warnings) print_warning(w);
  if (!loaded) {
    print_error(error);
    return kExitFailure;
  }
  return run_image_windows(setup, files);
}

}  // namespace kelo::host

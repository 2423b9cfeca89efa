// The window module's entry: the host window of `kelo open`, on the same
// host state as `kelo run` (KELO_HOME's kelorc, gradients, last values and
// procedure records).
#include <gtk/gtk.h>

#include <clocale>
#include <type_traits>

#include "cli_commands.h"
#include "files/i18n.h"
#include "host_settings.h"
#include "image_window.h"
#include "window_entry.h"

static_assert(std::is_same_v<decltype(&kelo_window_open), kelo::host::WindowEntry>);

extern "C" int kelo_window_open(const std::vector<std::string> &files, int tile_size) {
  using namespace kelo::host;
  // The toolkit's dialogs (file dates, say) follow the whole locale; numbers
  // in what kelo reads and writes stay "C".
  gtk_disable_setlocale();
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
  if (!gtk_init_check(nullptr, nullptr)) {
    print_error(_("cannot open the display (is DISPLAY set?)"));
    return kExitFailure;
  }
  HostSetup setup;
  std::string error;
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

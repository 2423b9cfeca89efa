// The entry point of the window module (kelo-window.so), which `kelo open`
// loads with dlopen so that no other command maps GTK and its libraries. The
// module calls the host's code in the `kelo` executable, which exports it.
#ifndef KELO_HOST_WINDOW_WINDOW_ENTRY_H
#define KELO_HOST_WINDOW_WINDOW_ENTRY_H

#include <string>
#include <vector>

namespace kelo::host {

// The name the loader looks up, and its type.
inline constexpr char kWindowEntryName[] = "kelo_window_open";
using WindowEntry = int (*)(const std::vector<std::string> &files, int tile_size);

}  // namespace kelo::host

// Opens the display, sets up the host state with the given tile size and
// runs the windows for the files (or an empty one) until the last closes.
// Returns the exit status; failures are printed.
extern "C" int kelo_window_open(const std::vector<std::string> &files, int tile_size);

#endif

// The settings `kelo open` shares with `kelo run`, read as they are now:
// kelorc (and the active gradient it names) and the last-values store, under
// the home folder's lock. The window reads them at its start and again
// before each run, so that what a `kelo run` in a terminal stored meanwhile
// is seen.
#ifndef KELO_HOST_WINDOW_HOST_SETTINGS_H
#define KELO_HOST_WINDOW_HOST_SETTINGS_H

#include <string>
#include <vector>

#include "cli_commands.h"

namespace kelo::host {

// Replaces the host's kelorc and last values with the files' contents.
// Skipped kelorc lines and an unknown gradient go to warnings; false with
// error when the store or the lock cannot be read (the host's in-memory
// values then stay as they were).
bool load_host_settings(HostSetup &setup, std::vector<std::string> &warnings, std::string &error);

}  // namespace kelo::host

#endif

// The help texts of `kelo` and of each of its commands.
#ifndef KELO_HOST_CLI_HELP_H
#define KELO_HOST_CLI_HELP_H

#include <string>
#include <vector>

namespace kelo::host {

// The commands, in the order the overview lists them.
const std::vector<std::string> &command_names();
// The overview (`kelo --help`).
std::string overview_help();
// The help of one command; empty for an unknown command.
std::string command_help(const std::string &command);

}  // namespace kelo::host

#endif

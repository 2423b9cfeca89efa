// The commands of `kelo` and what they share: exit statuses, error lines on
// standard error, and setting up the host's state from KELO_HOME and the
// installation.
#ifndef KELO_HOST_CLI_COMMANDS_H
#define KELO_HOST_CLI_COMMANDS_H

#include <memory>
#include <string>
#include <vector>

#include "cli_locations.h"
#include "files/reported_warnings.h"
#include "plugin_registry.h"
#include "session.h"

namespace kelo::host {

// Exit statuses: success, an execution failure, a calling error.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitCallingError = 2;

// "kelo: <line>" on standard error.
void print_error(const std::string &line);
// "kelo: warning: <line>", and the same on standard error.
std::string warning_line(const std::string &line);
void print_warning(const std::string &line);

// Everything the commands need to reach plug-ins: where things are and the
// host's state.
struct HostSetup {
  Locations locations;
  std::unique_ptr<Host> host;
  std::unique_ptr<PluginRegistry> registry;
  // What was said about kelorc: read again before each run of the window,
  // it is warned about once until it changes.
  ReportedWarnings reported_warnings;
};
// The shipped kelorc, then the user's (whose keys win); what is wrong with
// a file goes to warnings unless reported says it was told for the file as
// it is now.
Kelorc read_kelorc(const Locations &locations, std::vector<std::string> &warnings,
                   ReportedWarnings &reported);
// The key and stamp under which warnings that follow from both kelorc files
// together are reported.
constexpr const char *kKelorcPairKey = "kelorc files";
std::string kelorc_stamp(const Locations &locations);
// Finds the installation and KELO_HOME, builds the Host with the given tile
// size, loads kelorc (the shipped one, then the user's) into it, and loads the
// procedure records (refreshing them when refresh is set) of the plug-in
// folder and kelorc's "plug-in-path" folders.
// Warnings are printed; false with error when the folders cannot be found.
bool set_up_host(HostSetup &setup, int tile_size, bool refresh, std::string &error);
// The tile size of KELO_TILE_SIZE, kDefaultTileSize when it is unset; false
// with error when it is not a valid size.
constexpr int kDefaultTileSize = 64;
bool tile_size_from_env(int &tile_size, std::string &error);
// Resolves a PROGRAM argument of `kelo install`: a bare name is looked up in
// the plug-in folder, anything else is a path made absolute.
std::string resolve_program(const Locations &locations, const std::string &program);
// True when both paths name one existing file (so an output never replaces
// the input).
bool same_file(const std::string &a, const std::string &b);
// The error for a file to be written that is one of the inputs.
std::string input_target_error(const std::string &path);

// Saves the keys a run wrote into the store file as it is now, so that a
// concurrent kelo's records survive: the read, merge and write happen under
// the home folder's lock. A damaged file is left alone.
bool save_last_values(const std::string &path, const LastValuesStore &ours,
                      const std::vector<std::string> &keys, std::string &error);

int command_run(const std::vector<std::string> &args);
// A run over several inputs into --output-dir (from command_run).
struct RunOptions;
int run_batch(const RunOptions &options);
// Called by a run once its plug-in has ended, before the result is saved:
// in a batch's run this frees its plug-in slot for the next file.
void plugin_ended();
int command_install(const std::vector<std::string> &args);
int command_procedures(const std::vector<std::string> &args);
int command_convert(const std::vector<std::string> &args);
int command_open(const std::vector<std::string> &args);

}  // namespace kelo::host

#endif

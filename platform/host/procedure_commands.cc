// `kelo install` and `kelo procedures`: recording what plug-ins register and
// showing it.
#include <cstdio>

#include "cli_commands.h"
#include "cli_help.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

// The scan stops at the first "--", so `kelo install -- --help` treats "--help" as a program word
// instead of showing the help.
bool wants_help(const std::vector<std::string> &args) {
  for (const std::string &a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Words after the command, with a leading "--" dropped; false (printed) for
// an unknown option.
bool plain_words(const std::vector<std::string> &args, std::vector<std::string> &words) {
  bool ended = false;
  for (const std::string &a : args) {
    // Only the first "--" is dropped. Once ended is set, a second "--" and words such as "-x" are
    // kept as they are.
    if (!ended && a == "--") {
      ended = true;
      continue;
    }
    // The size test lets a lone "-" through as an ordinary word. On an unknown option, words may
    // already hold the earlier arguments, so callers must give up on false.
    if (!ended && a.size() > 1 && a[0] == '-') {
      print_error(format_message(_("unknown option '%s'"), a.c_str()));
      return false;
    }
    words.push_back(a);
  }
  return true;
}

}  // namespace

// Without words it installs every program found in the plug-in folders, otherwise just those
// named. A program that fails is counted and the loop goes on, so one bad plug-in does not hold
// back the others.
int command_install(const std::vector<std::string> &args) {
  if (wants_help(args)) {
    fputs(command_help("install").c_str(), stdout);
    return kExitSuccess;
  }
  std::vector<std::string> words;
  if (!plain_words(args, words)) return kExitCallingError;
  HostSetup setup;
  std::string error;
  if (!set_up_host(setup, kDefaultTileSize, false, error)) {
    print_error(error);
    return kExitFailure;
  }
  std::vector<std::string> programs;
  if (words.empty()) {
    programs = setup.registry->folder_programs();
    if (programs.empty()) {
      print_error(format_message(_("no plug-in programs in '%s'"),
                                 setup.locations.plugin_dir.c_str()));
      return kExitFailure;
    }
  } else {
    for (const std::string &w : words) programs.push_back(resolve_program(setup.locations, w));
  }
  int failed = 0;
  for (const std::string &program : programs) {
    std::vector<ProcedureRecord> installed;
    if (!is_program_file(program)) {
      print_error(format_message(_("'%s' is not a plug-in program (no executable file there)"),
                                 program.c_str()));
      failed++;
      continue;
    }
    std::vector<std::string> warnings;
    const bool ok = setup.registry->install(*setup.host, program, installed, error, warnings);
    // Warnings are printed before ok is looked at, so they also appear when the installation
    // failed.
    for (const std::string &w : warnings) print_warning(w);
    if (!ok) {
      print_error(error);
      failed++;
      continue;
    }
    for (const ProcedureRecord &r : installed)
      printf("%s  %s  (%s)\n", r.name.c_str(), r.menu_path.c_str(), r.program.c_str());
  }
  // Flushing here puts the buffered list out ahead of any error from the steps below.
  fflush(stdout);
  // Saving comes before the failure count is examined, so the programs that did install are kept.
  // With three programs and one failure, two stay recorded, the message says "1 of 3" and the exit
  // status is still a failure.
  if (!setup.registry->save(error)) {
    print_error(error);
    return kExitFailure;
  }
  if (failed > 0) {
    print_error(format_message(_("%d of %d plug-in programs failed to install"), failed,
                               (int)programs.size()));
    return kExitFailure;
  }
  return kExitSuccess;
}

int command_procedures(const std::vector<std::string> &args) {
  if (wants_help(args)) {
    fputs(command_help("procedures").c_str(), stdout);
    return kExitSuccess;
  }
  std::vector<std::string> words;
  if (!plain_words(args, words)) return kExitCallingError;
  // Checked before the host is set up, so a wrong call ends early.
  if (words.size() > 1) {
    print_error(_("procedures takes at most one procedure name"));
    return kExitCallingError;
  }
  HostSetup setup;
  std::string error;
  if (!set_up_host(setup, kDefaultTileSize, true, error)) {
    print_error(error);
    return kExitFailure;
  }
  if (words.empty()) {
    const std::vector<const ProcedureRecord *> all = setup.registry->sorted();
    // The longest name sets the column width, so resize only ever pads. With names of 4 and 9
    // bytes, the shorter gets 5 blanks and both menu paths start after 11.
    size_t width = 0;
    for (const ProcedureRecord *r : all) width = std::max(width, r->name.size());
    for (const ProcedureRecord *r : all) {
      std::string name = r->name;
      name.resize(width, ' ');
      printf("%s  %s\n", name.c_str(), r->menu_path.c_str());
    }
    return kExitSuccess;
  }
  const ProcedureRecord *record = setup.registry->find(words[0]);
  if (record == nullptr) {
    print_error(format_message(_("unknown procedure '%s' (kelo procedures lists them)"),
                               words[0].c_str()));
    return kExitCallingError;
  }
  fputs(format_procedure(*record).c_str(), stdout);
  return kExitSuccess;
}

}  // namespace kelo::host

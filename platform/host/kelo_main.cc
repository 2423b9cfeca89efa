// kelo: the host program. It opens image files, starts the plug-ins as child
// processes, serves their host calls and writes the results. Every failure
// ends in one line on standard error and an exit status of 1 (execution) or
// 2 (calling error); nothing escapes main.
#include <glib.h>
#include <libintl.h>
#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_help.h"
#include "cli_locations.h"
#include "cli_options.h"
#include "files/i18n.h"
#include "files/interrupt_cleanup.h"
#include "messages.h"

namespace kelo::host {

namespace {

// kelo takes from the locale only what its messages need: their language and
// the character set. The rest stays "C", numbers in files, journals and
// parameters above all, and no other category's files are read (the window
// module sets up the toolkit's locale itself).
void set_up_locale() {
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  Locations locations;
  std::string error;
  if (find_installation(locations, error)) {
    bindtextdomain("kelo-std-plugins", locations.locale_dir.c_str());
    bind_textdomain_codeset("kelo-std-plugins", "UTF-8");
  }
}

int command_convert_checked(const std::vector<std::string> &args) {
  for (const std::string &a : args) {
    if (a == "--help" || a == "-h") {
      fputs(command_help("convert").c_str(), stdout);
      return kExitSuccess;
    }
  }
  return command_convert(args);
}

int command_help_topic(const std::vector<std::string> &args) {
  if (args.empty()) {
    fputs(overview_help().c_str(), stdout);
    return kExitSuccess;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    fputs(command_help("help").c_str(), stdout);
    return kExitSuccess;
  }
  if (args.size() > 1) {
    print_error(_("help takes at most one command name"));
    return kExitCallingError;
  }
  const std::string text = command_help(args[0]);
  if (text.empty()) {
    print_error(format_message(_("unknown command '%s' (kelo --help lists them)"),
                               args[0].c_str()));
    return kExitCallingError;
  }
  fputs(text.c_str(), stdout);
  return kExitSuccess;
}

// The program's version, the protocol version it speaks and the plug-in
// library version it serves.
int print_version() {
  printf(_("kelo %s\nprotocol version %u\nlibrary version %s (libkelo, libkeloui)\n"),
         KELO_VERSION, kelo::protocol::kVersion,
         kelo::protocol::library_version_text(kelo::protocol::kLibraryVersion).c_str());
  return kExitSuccess;
}

int dispatch(int argc, char **argv) {
  if (argc < 2) {
    fputs(overview_help().c_str(), stderr);
    return kExitCallingError;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h") return command_help_topic({});
  if (command == "--version") return print_version();
  if (command == "help") return command_help_topic(args);
  if (command == "run") return command_run(args);
  if (command == "install") return command_install(args);
  if (command == "procedures") return command_procedures(args);
  if (command == "convert") return command_convert_checked(args);
  if (command == "open") return command_open(args);
  print_error(format_message(_("unknown command '%s' (kelo --help lists them)"),
                             command.c_str()));
  return kExitCallingError;
}

}  // namespace

int command_convert(const std::vector<std::string> &args) {
  std::vector<std::string> words;
  FileOptions files;
  bool ended = false;
  std::string error;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    if (!ended && a == "--") {
      ended = true;
      continue;
    }
    if (!ended && a.size() > 1 && a[0] == '-') {
      const int taken = take_file_option(args, i, files, error);
      if (taken > 0) continue;
      print_error(taken < 0 ? error : format_message(_("unknown option '%s'"), a.c_str()));
      return kExitCallingError;
    }
    words.push_back(a);
  }
  if (words.size() != 2) {
    print_error(_("convert needs an input and an output file (kelo convert IN OUT)"));
    return kExitCallingError;
  }
  ImageFile image;
  if (!load_image_file(words[0], image, error, files.load)) {
    print_error(error);
    return kExitFailure;
  }
  for (const std::string &note : image.notes) print_warning(note);
  // The same rule as kelo run: the input is never replaced.
  if (same_file(words[0], words[1])) {
    print_error(input_target_error(words[1]));
    return kExitCallingError;
  }
  if (!save_image_file(words[1], image, error, files.save)) {
    print_error(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace kelo::host

int main(int argc, char **argv) {
  // A plug-in that dies mid-message must not take kelo with it.
  signal(SIGPIPE, SIG_IGN);
  kelo::host::install_interrupt_cleanup();
  try {
    kelo::host::set_up_locale();
    int status = kelo::host::dispatch(argc, argv);
    // Listings that did not reach their reader are a failure too.
    if (fflush(stdout) != 0 || ferror(stdout)) {
      kelo::host::print_error(kelo::host::format_message(
          _("cannot write to standard output: %s"), g_strerror(errno)));
      if (status == kelo::host::kExitSuccess) status = kelo::host::kExitFailure;
    }
    return status;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "kelo: %s\n", _("out of memory"));
  } catch (const std::exception &e) {
    fprintf(stderr, "kelo: %s\n",
            kelo::host::format_message(_("internal error: %s"), e.what()).c_str());
  } catch (...) {
    fprintf(stderr, "kelo: %s\n", _("internal error"));
  }
  return kelo::host::kExitFailure;
}

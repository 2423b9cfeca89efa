// `kelo run`: open the images, check the command line against the procedure's
// registered parameters, run the plug-in, and write the output, the last
// values and the journal. The output and the store are written only after
// everything before them succeeded, and always atomically.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "cli_commands.h"
#include "cli_help.h"
#include "cli_options.h"
#include "display_check.h"
#include "files/atomic_file.h"
#include "files/i18n.h"
#include "image_types.h"
#include "kelo.h"
#include "progress_bar.h"
#include "run_journal.h"

namespace kelo::host {

namespace {

constexpr double kDefaultTimeoutSeconds = 300;
// The first three records of every procedure are filled in by the host.
constexpr size_t kHostParams = 3;

std::string basename_of(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string out(b);
  g_free(b);
  return out;
}

std::string join_names(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

std::vector<ParamDef> own_params(const ProcedureRecord &record) {
  if (record.params.size() <= kHostParams) return {};
  return std::vector<ParamDef>(record.params.begin() + kHostParams, record.params.end());
}

// A parameter error: its line, then what the procedure takes.
std::string param_error(const ProcedureRecord &record, const std::string &line) {
  const std::vector<ParamDef> own = own_params(record);
  std::string out = line + "\n";
  if (own.empty()) {
    out += format_message(_("%s takes no parameters"), record.name.c_str());
    return out;
  }
  out += format_message(_("%s takes:"), record.name.c_str());
  out += '\n';
  out += format_param_table(own);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Parameters that the run mode would not use: the stored values or the
// dialog decide there. "" when there are none.
std::string unused_params_error(const RunOptions &o) {
  if (o.params.empty()) return "";
  const std::string given = o.params.front().first + "=" + o.params.front().second;
  switch (o.mode_option) {
    case RunOptions::ModeOption::interactive:
      return format_message(_("--interactive takes no parameters (%s given): the dialog "
                              "decides, starting from the values stored last time"),
                            given.c_str());
    case RunOptions::ModeOption::last_values:
      return format_message(_("--last-values takes no parameters (%s given): the values the "
                              "plug-in stored in its last interactive run decide"),
                            given.c_str());
    default:
      return "";
  }
}

// Checks the PARAM=VALUE words against the table. In non-interactive mode
// every parameter is needed; with --interactive and --last-values none is
// taken; with --run-mode they are optional, but when any is given all are,
// so the plug-in always sees a whole table.
bool build_params(const ProcedureRecord &record, const RunOptions &o, int32_t run_mode,
                  std::vector<ParamValue> &values, std::string &error) {
  error = unused_params_error(o);
  if (!error.empty()) return false;
  const std::vector<ParamDef> own = own_params(record);
  std::vector<std::optional<ParamValue>> given(own.size());
  for (const auto &[name, text] : o.params) {
    for (size_t h = 0; h < kHostParams && h < record.params.size(); h++) {
      if (record.params[h].name != name) continue;
      error = param_error(
          record, h == 0 ? format_message(_("parameter '%s' is set by kelo (use --interactive, "
                                            "--last-values or --run-mode)"),
                                          name.c_str())
                         : format_message(_("parameter '%s' is set by kelo from the -i image"),
                                          name.c_str()));
      return false;
    }
    size_t index = own.size();
    for (size_t k = 0; k < own.size(); k++)
      if (own[k].name == name) index = k;
    if (index == own.size()) {
      error = param_error(record, format_message(_("%s has no parameter '%s'"),
                                                 record.name.c_str(), name.c_str()));
      return false;
    }
    if (given[index]) {
      error = param_error(record, format_message(_("parameter '%s' is given twice"), name.c_str()));
      return false;
    }
    ParamValue v;
    std::string why;
    if (!parse_param_value(own[index].type, name, text, v, why)) {
      error = param_error(record, why);
      return false;
    }
    given[index] = std::move(v);
  }
  if (o.params.empty() && run_mode != KELO_RUN_NONINTERACTIVE) return true;
  std::vector<std::string> missing;
  for (size_t k = 0; k < own.size(); k++)
    if (!given[k]) missing.push_back("'" + own[k].name + "'");
  if (!missing.empty()) {
    error = param_error(record, missing.size() == 1
                                    ? format_message(_("missing parameter %s"),
                                                     missing[0].c_str())
                                    : format_message(_("missing parameters %s"),
                                                     join_names(missing).c_str()));
    return false;
  }
  for (auto &v : given) values.push_back(std::move(*v));
  return true;
}

bool parse_color_option(const char *option, const std::optional<std::string> &text,
                        uint8_t rgb[3], std::string &error) {
  if (!text) return true;
  ParamValue v;
  if (!parse_param_value(KELO_PDB_COLOR, option, *text, v, error)) return false;
  for (int k = 0; k < 3; k++) rgb[k] = v.rgb[k];
  return true;
}

// An output that cannot be written is found before the plug-in runs: the
// format must hold the image's type and the target's folder must take a new
// file.
bool check_output(const std::string &path, const ImageFile &input, std::string &error) {
  if (!image_type_saveable(path, input.type, error)) return false;
  AtomicFile file;
  return file.open(path, error);
}

// The files kelo writes must not be files it reads, nor each other, nor
// folders (calling errors); the journal's folder must take a new file (an
// execution failure otherwise). The output's folder and format are checked
// once the input's type is known. Returns the exit status of a failure, or
// kExitSuccess.
int check_targets(const RunOptions &o, std::string &error) {
  std::vector<std::string> inputs = o.extra_images;
  inputs.insert(inputs.begin(), o.input);
  const auto check = [&](const std::string &target) {
    if (g_file_test(target.c_str(), G_FILE_TEST_IS_DIR)) {
      error = format_message(_("%s: is a folder, not a file"), target.c_str());
      return false;
    }
    for (const std::string &in : inputs) {
      if (same_file(in, target)) {
        error = input_target_error(target);
        return false;
      }
    }
    return true;
  };
  if (o.output && !check(*o.output)) return kExitCallingError;
  if (o.journal && !check(*o.journal)) return kExitCallingError;
  if (o.output && o.journal && (*o.output == *o.journal || same_file(*o.output, *o.journal))) {
    error = format_message(_("%s: the journal and the output cannot be one file"),
                           o.journal->c_str());
    return kExitCallingError;
  }
  if (o.journal) {
    AtomicFile file;
    if (!file.open(*o.journal, error)) return kExitFailure;
  }
  return kExitSuccess;
}

class RunReport {
 public:
  explicit RunReport(const RunOptions &o) : journal_path_(o.journal) {}
  Journal journal;
  // Records the failure, prints its line and gives the exit status.
  int fail(int status, const std::string &line) {
    error_ = line;
    print_error(line);
    return finish(status);
  }
  // The same with a second line that says why.
  int fail(int status, const std::string &line, const std::string &reason) {
    error_ = line + "\n" + reason;
    print_error(line);
    print_error(reason);
    return finish(status);
  }
  int finish(int status) {
    if (!journal_path_) return status;
    std::string why;
    if (!write_file_atomically(*journal_path_, journal_json_with_error(journal, error_), why)) {
      print_error(why);
      return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
  }

 private:
  std::optional<std::string> journal_path_;
  std::string error_;
};

std::string status_line(const std::string &procedure, int32_t status) {
  switch (status) {
    case KELO_PDB_EXECUTION_ERROR:
      return format_message(_("procedure '%s' failed (execution error)"), procedure.c_str());
    case KELO_PDB_CALLING_ERROR:
      return format_message(_("procedure '%s' refused its parameters (calling error)"),
                            procedure.c_str());
    default:
      return format_message(_("procedure '%s' returned the unknown status %d"), procedure.c_str(),
                            (int)status);
  }
}

}  // namespace

int command_run(const std::vector<std::string> &args) {
  RunOptions o;
  std::string error;
  if (!parse_run_options(args, o, error)) {
    print_error(error);
    return kExitCallingError;
  }
  if (o.help) {
    fputs(command_help("run").c_str(), stdout);
    return kExitSuccess;
  }
  if (o.output_dir) return run_batch(o);
  RunReport report(o);
  const int32_t run_mode = o.run_mode.value_or(KELO_RUN_NONINTERACTIVE);

  // Targets first; a journal is written only once it is known to be safe.
  if (const int status = check_targets(o, error); status != kExitSuccess) {
    print_error(error);
    return status;
  }

  HostSetup setup;
  int tile_size = kDefaultTileSize;
  if (o.tile_size) {
    tile_size = *o.tile_size;
  } else if (!tile_size_from_env(tile_size, error)) {
    return report.fail(kExitCallingError, error);
  }
  if (!set_up_host(setup, tile_size, true, error)) return report.fail(kExitFailure, error);
  Host &host = *setup.host;
  const Locations &loc = setup.locations;

  const ProcedureRecord *record = setup.registry->find(o.procedure);
  if (record == nullptr) {
    std::vector<std::string> names;
    for (const ProcedureRecord *r : setup.registry->sorted()) names.push_back(r->name);
    if (names.empty())
      return report.fail(kExitCallingError,
                         format_message(_("unknown procedure '%s'; no procedures are installed "
                                          "(plug-in folder: %s)"),
                                        o.procedure.c_str(), loc.plugin_dir.c_str()));
    return report.fail(kExitCallingError,
                       format_message(_("unknown procedure '%s'; known procedures: %s"),
                                      o.procedure.c_str(), join_names(names).c_str()));
  }

  std::vector<ParamValue> params;
  if (!build_params(*record, o, run_mode, params, error))
    return report.fail(kExitCallingError, error);

  uint8_t fg[3] = {0, 0, 0}, bg[3] = {255, 255, 255};
  if (!parse_color_option("--foreground", o.foreground, fg, error) ||
      !parse_color_option("--background", o.background, bg, error))
    return report.fail(kExitCallingError, error);

  // A dialog that cannot open is found before the plug-in starts.
  const bool dialog = o.mode_option == RunOptions::ModeOption::interactive;
  if (dialog && !display_reachable(error)) return report.fail(kExitFailure, error);

  // Settings and resources. The gradients are read before the run only when
  // one is named, else when the plug-in first asks for them.
  std::optional<std::string> gradient = o.gradient;
  const char *gradient_source = "--gradient";
  if (!gradient) {
    gradient = host.kelorc().query("gradient");
    gradient_source = "kelorc";
  }
  const std::vector<std::string> gradient_dirs = {loc.personal_gradients(), loc.data_gradients()};
  if (gradient) {
    std::vector<std::string> warnings;
    host.gradients().load_dirs(gradient_dirs, warnings);
    for (const std::string &w : warnings) print_warning(w);
  }
  if (gradient && !host.gradients().set_active(*gradient)) {
    const std::vector<std::string> names = host.gradients().names();
    return report.fail(
        kExitCallingError,
        names.empty()
            ? format_message(_("%s: unknown gradient '%s'; no gradients are installed"),
                             gradient_source, gradient->c_str())
            : format_message(_("%s: unknown gradient '%s'; known gradients: %s"), gradient_source,
                             gradient->c_str(), join_names(names).c_str()));
  }
  host.set_foreground(fg[0], fg[1], fg[2]);
  host.set_background(bg[0], bg[1], bg[2]);

  // Images: -i is the run's image and drawable, each --image one more.
  // The file decodes straight into the drawable; the save encodes from its
  // tiles, so no whole-image buffer is made.
  ImageFile input;
  const int32_t image = host.load_image(o.input, o.files.load, input, error);
  if (image == 0) return report.fail(kExitFailure, error);
  for (const std::string &note : input.notes) print_warning(note);
  // An image the procedure does not take: no dialog is offered for it; other
  // modes leave the answer to the plug-in's own type guard.
  const int input_type = input.type;
  const bool type_accepted = image_types_accept(record->image_types, input_type);
  const std::string type_mismatch =
      type_accepted ? "" : image_type_mismatch(record->name, record->image_types, o.input, input_type);
  if (dialog && !type_accepted) return report.fail(kExitFailure, type_mismatch);
  if (o.output && !check_output(*o.output, input, error)) return report.fail(kExitFailure, error);
  for (const std::string &extra : o.extra_images) {
    ImageFile file;
    if (host.load_image(extra, o.files.load, file, error) == 0)
      return report.fail(kExitFailure, error);
    for (const std::string &note : file.notes) print_warning(note);
  }
  if (o.selection &&
      !host.set_selection(image, o.selection->x, o.selection->y, o.selection->width,
                          o.selection->height, error))
    return report.fail(kExitCallingError, format_message("--selection: %s", error.c_str()));

  if (!host.last_values().load(loc.last_values(), error))
    return report.fail(kExitFailure, error);

  // The run.
  ProgressBar bar(stderr, isatty(STDERR_FILENO) != 0);
  if (!gradient)
    host.gradients().load_dirs_on_first_use(
        gradient_dirs, [&bar](const std::string &w) { bar.print_line(warning_line(w)); });
  const std::string plugin_name = basename_of(record->program);
  RunCallbacks callbacks;
  callbacks.message = [&](const std::string &text) { bar.print_line(plugin_name + ": " + text); };
  callbacks.progress_init = [&](const std::string &text) { bar.set_text(text); };
  callbacks.progress = [&](double fraction) { bar.set_fraction(fraction); };
  RunRequest request;
  request.program = record->program;
  request.name = record->name;
  request.run_mode = run_mode;
  request.image_id = image;
  request.drawable_id = host.drawable_of(image);
  request.params = std::move(params);
  request.timeout_seconds = o.timeout_seconds.value_or(
      run_mode == KELO_RUN_INTERACTIVE ? 0.0 : kDefaultTimeoutSeconds);
  RunOutcome outcome = host.run(request, callbacks);
  plugin_ended();
  bar.clear();
  report.journal = outcome.journal;

  // What the plug-in stored is kept even when it failed afterwards.
  const char *nothing = o.output ? _("; nothing was written") : "";
  if (!outcome.journal.stored.empty() &&
      !save_last_values(loc.last_values(), host.last_values(), outcome.journal.stored, error)) {
    if (!outcome.answered) print_error(outcome.error);
    return report.fail(kExitFailure, format_message(_("cannot store the last values: %s"),
                                                    error.c_str()) + nothing);
  }
  if (!outcome.answered) return report.fail(kExitFailure, outcome.error + nothing);
  // A refusal shows what the procedure takes; a failure on an image of a type
  // it was not registered for says so.
  if (outcome.status == KELO_PDB_CALLING_ERROR)
    return report.fail(kExitCallingError,
                       param_error(*record, status_line(record->name, outcome.status) + nothing));
  if (outcome.status == KELO_PDB_EXECUTION_ERROR && !type_accepted)
    return report.fail(kExitFailure, status_line(record->name, outcome.status) + nothing,
                       type_mismatch);
  if (outcome.status != KELO_PDB_SUCCESS)
    return report.fail(kExitFailure, status_line(record->name, outcome.status) + nothing);

  if (!o.output) {
    fprintf(stderr, "kelo: %s\n", _("no output file given (-o OUT); the result was not saved"));
    return report.finish(kExitSuccess);
  }
  // Nothing to save when no pixel changed: an existing output stays as it was.
  if (outcome.merges == 0) {
    fprintf(stderr, "kelo: %s\n",
            format_message(_("%s changed no pixel (was its dialog cancelled?); %s was not "
                             "written"),
                           record->name.c_str(), o.output->c_str())
                .c_str());
    return report.finish(kExitSuccess);
  }
  if (!host.save_and_close_image(image, *o.output, o.files.save, error))
    return report.fail(kExitFailure, error);
  return report.finish(kExitSuccess);
}

}  // namespace kelo::host

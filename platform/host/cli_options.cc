/*
 * Turns the words after `kelo run` into a RunOptions, and offers the number, rectangle and image
 * file parsers for use elsewhere. parse_run_options walks the words once: take_file_option gets
 * the first look at each option, then find_option looks it up in a table and apply_option checks
 * and stores its value. Rules that involve several options wait until all words are read, so the
 * order in which options are given does not matter to them. Each failure stops the parse with one
 * message in error, and the caller's options change only on success.
 */
#include "cli_options.h"

#include <climits>

#include "files/i18n.h"
#include "files/param_text.h"
#include "kelo.h"

namespace kelo::host {

// Numbers go through the parameter parser so that every number the user
// types is read by the same rules (decimal, C locale, no nan or inf).
bool parse_int_text(const std::string &text, long min, long max, long &value) {
  // The parser's own message is dropped, because callers word theirs with the option's name and
  // range. value is written only on success.
  ParamValue v;
  std::string ignored;
  if (!parse_param_value(KELO_PDB_INT32, "", text, v, ignored)) return false;
  if (v.i < min || v.i > max) return false;
  value = v.i;
  return true;
}

bool parse_seconds_text(const std::string &text, double &seconds) {
  ParamValue v;
  std::string ignored;
  if (!parse_param_value(KELO_PDB_FLOAT, "", text, v, ignored)) return false;
  // Written as a negation so that a NaN, for which every comparison is false, would be refused as
  // well as a negative number.
  if (!(v.f >= 0.0)) return false;
  seconds = v.f;
  return true;
}

bool parse_rect_text(const std::string &text, Rect &rect) {
  std::vector<std::string> parts;
  // Splits at each comma and keeps empty pieces, so "1,2,3,4," counts as five parts and is refused
  // by the size check below.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4) return false;
  long v[4];
  for (int i = 0; i < 4; i++) {
    // X and Y may be negative, as a selection can start outside the image; width and height must
    // be at least 1. "-5,0,20,10" passes, "0,0,0,10" does not.
    const long min = i < 2 ? INT_MIN : 1;
    if (!parse_int_text(parts[(size_t)i], min, INT_MAX, v[i])) return false;
  }
  // Assigned after all four numbers have passed, so a bad text leaves rect untouched. The casts
  // lose nothing, since each value was held within the int range.
  rect = Rect{(int)v[0], (int)v[1], (int)v[2], (int)v[3]};
  return true;
}

namespace {

enum class Opt {
  input, output, image, interactive, last_values, run_mode, selection, foreground,
  background, gradient, tile_size, timeout, journal, output_dir, jobs, overwrite, help
};

// takes_value decides whether parse_run_options fetches the following word, so a wrong flag here
// would make an option swallow its neighbour or leave its value behind as a plain argument.
struct OptionDef {
  const char *long_name;
  const char *short_name;  // nullptr: none
  Opt opt;
  bool takes_value;
};

// A new option needs an entry here, a value in Opt and a case in apply_option. Options on image
// files are not listed, since take_file_option has its own table.
const OptionDef kOptions[] = {
    {"--input", "-i", Opt::input, true},
    {"--output", "-o", Opt::output, true},
    {"--image", nullptr, Opt::image, true},
    {"--interactive", nullptr, Opt::interactive, false},
    {"--last-values", nullptr, Opt::last_values, false},
    {"--run-mode", nullptr, Opt::run_mode, true},
    {"--selection", nullptr, Opt::selection, true},
    {"--foreground", nullptr, Opt::foreground, true},
    {"--background", nullptr, Opt::background, true},
    {"--gradient", nullptr, Opt::gradient, true},
    {"--tile-size", nullptr, Opt::tile_size, true},
    {"--timeout", nullptr, Opt::timeout, true},
    {"--journal", nullptr, Opt::journal, true},
    {"--output-dir", nullptr, Opt::output_dir, true},
    {"--jobs", "-j", Opt::jobs, true},
    {"--overwrite", nullptr, Opt::overwrite, false},
    {"--help", "-h", Opt::help, false},
};

// Splits "--name=value" and looks the name up. The returned pointer refers to the static table, so
// it stays valid; nullptr means the option is unknown.
const OptionDef *find_option(const std::string &word, std::optional<std::string> &inline_value) {
  inline_value.reset();
  std::string name = word;
  const size_t eq = word.find('=');
  // Only long options may carry their value after '='. "--jobs=4" becomes "--jobs" and "4", while
  // "-j=4" stays whole and matches nothing. An empty value, as in "--gradient=", still counts as
  // given.
  if (word.rfind("--", 0) == 0 && eq != std::string::npos) {
    name = word.substr(0, eq);
    inline_value = word.substr(eq + 1);
  }
  for (const OptionDef &def : kOptions) {
    if (name == def.long_name || (def.short_name && name == def.short_name)) return &def;
  }
  return nullptr;
}

template <typename T>
bool set_once(std::optional<T> &slot, T value, const std::string &option, std::string &error) {
  // Tests whether the slot is filled, not what it holds, so a second --gradient is refused even if
  // the first value was empty.
  if (slot) {
    error = format_message(_("option %s given twice"), option.c_str());
    return false;
  }
  slot = std::move(value);
  return true;
}

bool set_run_mode(RunOptions &o, int32_t mode, RunOptions::ModeOption by,
                  const std::string &option, std::string &error) {
  // Three options share this one slot, so any second one is refused, including the same one
  // repeated. The test is for presence: a run mode of 0 counts as given. mode_option records which
  // option chose the mode, which the number alone cannot tell, as --run-mode accepts any 32-bit
  // integer.
  if (o.run_mode) {
    error = format_message(
        _("%s: only one of --interactive, --last-values and --run-mode may be given"),
        option.c_str());
    return false;
  }
  o.run_mode = mode;
  o.mode_option = by;
  return true;
}

// option is the name as the user typed it, "-o" or "--output", so that messages match the command
// line. value is empty for options that take none.
bool apply_option(const OptionDef &def, const std::string &option, const std::string &value,
                  RunOptions &o, std::string &error) {
  switch (def.opt) {
    case Opt::input:
      if (value.empty()) {
        error = format_message(_("%s: the file name is empty"), option.c_str());
        return false;
      }
      // input keeps the first file and inputs collects them all; whether more than one is allowed
      // is decided after the loop, when it is known if --output-dir was given.
      if (o.input.empty()) o.input = value;
      o.inputs.push_back(value);
      return true;
    case Opt::output_dir:
      if (value.empty()) {
        error = format_message(_("%s: the folder name is empty"), option.c_str());
        return false;
      }
      return set_once(o.output_dir, value, option, error);
    case Opt::jobs: {
      long v = 0;
      if (!parse_int_text(value, 1, 1024, v)) {
        error = format_message(_("%s: '%s' is not an integer from %d to %d"), option.c_str(),
                               value.c_str(), 1, 1024);
        return false;
      }
      return set_once(o.jobs, (int)v, option, error);
    }
    case Opt::overwrite:
      // Flags like this and --help may be repeated without harm, so they bypass set_once.
      o.overwrite = true;
      return true;
    case Opt::output:
      if (value.empty()) {
        error = format_message(_("%s: the file name is empty"), option.c_str());
        return false;
      }
      return set_once(o.output, value, option, error);
    case Opt::image:
      if (value.empty()) {
        error = format_message(_("%s: the file name is empty"), option.c_str());
        return false;
      }
      o.extra_images.push_back(value);
      return true;
    case Opt::interactive:
      return set_run_mode(o, KELO_RUN_INTERACTIVE, RunOptions::ModeOption::interactive, option,
                          error);
    case Opt::last_values:
      return set_run_mode(o, KELO_RUN_WITH_LAST_VALS, RunOptions::ModeOption::last_values, option,
                          error);
    case Opt::run_mode: {
      long v = 0;
      if (!parse_int_text(value, INT32_MIN, INT32_MAX, v)) {
        error = format_message(_("%s: '%s' is not an integer from %ld to %ld"), option.c_str(),
                               value.c_str(), (long)INT32_MIN, (long)INT32_MAX);
        return false;
      }
      return set_run_mode(o, (int32_t)v, RunOptions::ModeOption::run_mode, option, error);
    }
    case Opt::selection: {
      Rect r;
      if (!parse_rect_text(value, r)) {
        error = format_message(
            _("%s: '%s' is not X,Y,W,H (four integers, width and height at least 1)"),
            option.c_str(), value.c_str());
        return false;
      }
      return set_once(o.selection, r, option, error);
    }
    // Colours and the gradient name are stored as text, without being checked at this point.
    case Opt::foreground:
      return set_once(o.foreground, value, option, error);
    case Opt::background:
      return set_once(o.background, value, option, error);
    case Opt::gradient:
      return set_once(o.gradient, value, option, error);
    case Opt::tile_size: {
      long v = 0;
      if (!parse_int_text(value, kMinTileSize, kMaxTileSize, v)) {
        error = format_message(_("%s: '%s' is not an integer from %d to %d"), option.c_str(),
                               value.c_str(), kMinTileSize, kMaxTileSize);
        return false;
      }
      return set_once(o.tile_size, (int)v, option, error);
    }
    // Fractions such as 0.5 are accepted. Zero is stored as given, so an explicit 0 remains
    // distinct from an option that was left out.
    case Opt::timeout: {
      double v = 0;
      if (!parse_seconds_text(value, v)) {
        error = format_message(_("%s: '%s' is not a number of seconds (0 for no limit)"),
                               option.c_str(), value.c_str());
        return false;
      }
      return set_once(o.timeout_seconds, v, option, error);
    }
    case Opt::journal:
      if (value.empty()) {
        error = format_message(_("%s: the file name is empty"), option.c_str());
        return false;
      }
      return set_once(o.journal, value, option, error);
    case Opt::help:
      o.help = true;
      return true;
  }
  return false;
}

}  // namespace

// Returns 1 when the word was an image file option, 0 when it is not one, and -1 with error when
// it is one but wrong. On 1, i stands on the last word used, so the caller's loop step moves on to
// the next; on 0, i is unchanged and the caller can try its own options.
int take_file_option(const std::vector<std::string> &args, size_t &i, FileOptions &options,
                     std::string &error) {
  const std::string &word = args[i];
  const size_t eq = word.find('=');
  // When there is no '=', eq is npos and substr returns the whole word.
  const std::string name = word.rfind("--", 0) == 0 ? word.substr(0, eq) : word;
  enum Kind { kFlag, kLevel, kQuality, kCompression };
  struct Def {
    const char *name;
    Kind kind;
  };
  static const Def defs[] = {
      {"--strip", kFlag},           {"--auto-orient", kFlag},     {"--webp-lossless", kFlag},
      {"--png-compression", kLevel}, {"--jpeg-quality", kQuality}, {"--webp-quality", kQuality},
      {"--tiff-compression", kCompression},
  };
  const Def *def = nullptr;
  for (const Def &d : defs)
    if (name == d.name) def = &d;
  if (!def) return 0;
  std::string value;
  if (def->kind == kFlag) {
    // Even an empty value is refused: "--strip=" is an error, not the plain flag.
    if (eq != std::string::npos) {
      error = format_message(_("option %s takes no value"), name.c_str());
      return -1;
    }
    if (name == "--strip") options.save.strip = true;
    if (name == "--auto-orient") options.load.auto_orient = true;
    if (name == "--webp-lossless") options.save.webp_lossless = true;
    return 1;
  }
  // "--png-compression=5" uses one word and "--png-compression 5" uses two. The next word is taken
  // whatever it looks like, so a forgotten value makes the following option the value, which then
  // fails the check. Unlike options stored with set_once, a repeated one simply replaces the
  // earlier value.
  if (eq != std::string::npos) {
    value = word.substr(eq + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = format_message(_("option %s needs a value"), name.c_str());
    return -1;
  }
  long v = 0;
  switch (def->kind) {
    case kLevel:
      if (!parse_int_text(value, 0, 9, v)) {
        error = format_message(_("%s: '%s' is not an integer from %d to %d"), name.c_str(),
                               value.c_str(), 0, 9);
        return -1;
      }
      options.save.png_compression = (int)v;
      return 1;
    case kQuality: {
      // The two qualities share a case but not a lower limit: JPEG starts at 1, WebP at 0.
      const long min = name == "--jpeg-quality" ? 1 : 0;
      if (!parse_int_text(value, min, 100, v)) {
        error = format_message(_("%s: '%s' is not an integer from %ld to %d"), name.c_str(),
                               value.c_str(), min, 100);
        return -1;
      }
      if (name == "--jpeg-quality") {
        options.save.jpeg_quality = (int)v;
        // TIFF can hold JPEG data too, so one option sets the quality for both formats.
        options.save.tiff_jpeg_quality = (int)v;
      } else {
        options.save.webp_quality = (int)v;
      }
      return 1;
    }
    case kCompression: {
      static const std::pair<const char *, TiffCompression> names[] = {
          {"none", TiffCompression::kNone},         {"lzw", TiffCompression::kLzw},
          {"deflate", TiffCompression::kDeflate},   {"packbits", TiffCompression::kPackBits},
          {"jpeg", TiffCompression::kJpeg},
      };
      for (const auto &[n, c] : names) {
        if (value == n) {
          options.save.tiff_compression = c;
          return 1;
        }
      }
      error = format_message(_("%s: '%s' is not one of none, lzw, deflate, packbits, jpeg"),
                             name.c_str(), value.c_str());
      return -1;
    }
    // Flags have returned above; the case is there so that the switch names every Kind.
    case kFlag: break;
  }
  return -1;
}

bool parse_run_options(const std::vector<std::string> &args, RunOptions &options,
                       std::string &error) {
  // Work goes into a local copy that is moved out at the end, so an early return leaves the
  // caller's options alone.
  RunOptions o;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &word = args[i];
    if (!options_ended && word == "--") {
      options_ended = true;
      // The "--" is kept in shared_args too, so that words after it are still read as plain
      // arguments if the list is parsed again.
      o.shared_args.push_back(word);
      continue;
    }
    // A lone "-" is too short to be an option and is handled as a plain argument.
    if (!options_ended && word.size() > 1 && word[0] == '-') {
      // Remembers where the option starts, since i may move to its value. For "--tile-size 32" at
      // index 3, first is 3 and i ends at 4, so both words are copied into shared_args;
      // "--tile-size=32" copies one.
      const size_t first = i;
      const int taken = take_file_option(args, i, o.files, error);
      if (taken < 0) return false;
      if (taken > 0) {
        o.shared_args.insert(o.shared_args.end(), args.begin() + first, args.begin() + i + 1);
        continue;
      }
      std::optional<std::string> inline_value;
      const OptionDef *def = find_option(word, inline_value);
      const std::string option = inline_value ? word.substr(0, word.find('=')) : word;
      if (def == nullptr) {
        error = format_message(_("unknown option '%s'"), option.c_str());
        return false;
      }
      std::string value;
      if (def->takes_value) {
        if (inline_value) {
          value = *inline_value;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          error = format_message(_("option %s needs a value"), option.c_str());
          return false;
        }
      } else if (inline_value) {
        error = format_message(_("option %s takes no value"), option.c_str());
        return false;
      }
      if (!apply_option(*def, option, value, o, error)) return false;
      // Left out of shared_args are the options that concern a batch as a whole: its inputs, its
      // folder, the number of jobs and overwriting. What remains is the part common to all inputs,
      // in the order it was typed.
      if (def->opt != Opt::input && def->opt != Opt::output_dir && def->opt != Opt::jobs &&
          def->opt != Opt::overwrite)
        o.shared_args.insert(o.shared_args.end(), args.begin() + first, args.begin() + i + 1);
      continue;
    }
    o.shared_args.push_back(word);
    const size_t eq = word.find('=');
    // Splits at the first '=' only, so "text=a=b" gives the name "text" and the value "a=b". Names
    // are not compared with the procedure's parameters here, and repeated ones are all kept in
    // order.
    if (eq != std::string::npos) {
      if (eq == 0) {
        error = format_message(_("'%s': a parameter needs a name before '='"), word.c_str());
        return false;
      }
      o.params.emplace_back(word.substr(0, eq), word.substr(eq + 1));
      continue;
    }
    // The first plain word is the procedure, wherever it stands among the options and parameters;
    // a second one is an error.
    if (o.procedure.empty()) {
      o.procedure = word;
      continue;
    }
    error = format_message(_("unexpected argument '%s' (parameters are given as NAME=VALUE)"),
                           word.c_str());
    return false;
  }
  // With --help the required parts may be missing, so `kelo run --help` parses without a procedure
  // or an input.
  if (!o.help) {
    if (o.procedure.empty()) {
      error = _("no procedure named (kelo run NAME -i IN ...; see kelo procedures)");
      return false;
    }
    if (o.input.empty()) {
      error = format_message(_("no input image given for '%s' (-i IN)"), o.procedure.c_str());
      return false;
    }
    if (!o.output_dir) {
      // Names one culprit, in a fixed order: with two -i and --jobs but no folder, the message is
      // about -i. The number of inputs then also selects which of the two wordings is used.
      const char *batch_only = o.inputs.size() > 1 ? "-i" : o.jobs ? "--jobs" : o.overwrite ? "--overwrite" : nullptr;
      if (batch_only) {
        error = format_message(o.inputs.size() > 1
                                   ? _("option %s given twice (several inputs need --output-dir DIR)")
                                   : _("option %s needs --output-dir DIR"),
                               batch_only);
        return false;
      }
    } else if (o.output || o.journal) {
      error = format_message(_("--output-dir and %s cannot be given together"),
                             o.output ? "-o" : "--journal");
      return false;
    }
  }
  options = std::move(o);
  return true;
}

}  // namespace kelo::host

// The command line of `kelo run`: options and PARAM=VALUE words read into a
// RunOptions record, with every number and colour checked. Nothing here
// touches files or plug-ins; errors are one line of text.
#ifndef KELO_HOST_CLI_OPTIONS_H
#define KELO_HOST_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/image_file.h"

namespace kelo::host {

// How image files are read and written: --strip, --auto-orient and the
// formats' options.
struct FileOptions {
  LoadOptions load;
  SaveOptions save;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct RunOptions {
  std::string procedure;
  std::string input;  // the first -i
  // Every -i in order; more than one only in a batch run.
  std::vector<std::string> inputs;
  std::optional<std::string> output;
  // A batch run: each input's result goes to this folder under the input's
  // file name, with up to `jobs` runs at once; an existing result is replaced
  // only with --overwrite.
  std::optional<std::string> output_dir;
  std::optional<int> jobs;
  bool overwrite = false;
  // The words of the command line without -i, --output-dir, --jobs and
  // --overwrite: what every run of a batch shares.
  std::vector<std::string> shared_args;
  std::vector<std::string> extra_images;
  // Set by --interactive, --last-values or --run-mode; non-interactive otherwise.
  std::optional<int32_t> run_mode;
  // Which of those options set it: --run-mode passes anything through for
  // testing, where the other two make kelo check what the mode needs.
  enum class ModeOption { none, interactive, last_values, run_mode };
  ModeOption mode_option = ModeOption::none;
  std::optional<Rect> selection;
  std::optional<std::string> foreground, background;  // as typed; checked as colours
  std::optional<std::string> gradient;
  std::optional<int> tile_size;
  std::optional<double> timeout_seconds;  // 0: no limit
  std::optional<std::string> journal;
  // PARAM=VALUE words in command-line order, split at the first '='.
  std::vector<std::pair<std::string, std::string>> params;
  FileOptions files;
  bool help = false;
};

// Takes the image-file option at args[i] (with its value, as `--opt VALUE`
// or `--opt=VALUE`), moving i to its last word: 1 when taken, 0 when the word
// is no image-file option, -1 with error for a bad or missing value.
int take_file_option(const std::vector<std::string> &args, size_t &i, FileOptions &options,
                     std::string &error);

// Reads the words after `run`. Options may come in any order and be given as
// `--opt VALUE` or `--opt=VALUE`; `--` ends the options. False with error for
// an unknown option, a missing or bad value, an option given twice, two run
// modes, a word that is neither an option nor PARAM=VALUE, or a missing
// procedure name or input (unless --help was asked for), several inputs
// without --output-dir, or --output-dir with -o or --journal.
bool parse_run_options(const std::vector<std::string> &args, RunOptions &options,
                       std::string &error);

// Decimal integer in min..max, read as an INT32 parameter is; false otherwise.
bool parse_int_text(const std::string &text, long min, long max, long &value);
// Seconds as a finite decimal number >= 0, read as a FLOAT parameter is.
bool parse_seconds_text(const std::string &text, double &seconds);
// X,Y,W,H with X, Y any int and W, H at least 1.
bool parse_rect_text(const std::string &text, Rect &rect);
// Tile size from --tile-size or KELO_TILE_SIZE: 1..4096.
constexpr int kMinTileSize = 1, kMaxTileSize = 4096;

}  // namespace kelo::host

#endif

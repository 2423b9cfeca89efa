// The host side of running plug-ins: the host's state (open images and their
// drawables in shared memory, palette, tile size, directories, kelorc,
// gradients, last values) and the session that starts one plug-in program,
// serves its requests until it answers, and journals what it did.
//
// Typical use by the command line:
//
//   kelo::host::HostConfig config;            // tile size, directories
//   kelo::host::Host host(config);
//   host.kelorc().load(...); host.gradients().load_dirs(...);
//   host.last_values().load(...);
//   int32_t image = host.add_image(file, "photo.png", error);  // 0 on failure
//   host.set_selection(image, 10, 10, 50, 40, error);          // optional
//   kelo::host::RunRequest request;
//   request.program = ".../plug-ins/weft"; request.name = "plug_in_apply_canvas";
//   request.run_mode = KELO_RUN_NONINTERACTIVE;
//   request.image_id = image; request.drawable_id = host.drawable_of(image);
//   request.params = {...};                   // the procedure's own values
//   kelo::host::RunOutcome outcome = host.run(request, callbacks);
//   // outcome.answered ? outcome.status : outcome.error
//   write_journal_json(outcome.journal, "journal.json", error);
//   save_image_file(out_path, host.image_file(image), error);
//   host.last_values().save(...);
//
// A Host is used from one thread at a time. Every failure is reported as one
// line of text naming what failed; nothing here exits, throws or prints.
#ifndef KELO_HOST_SESSION_H
#define KELO_HOST_SESSION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/gradients.h"
#include "files/image_file.h"
#include "files/kelorc.h"
#include "files/last_values.h"
#include "files/param_text.h"
#include "files/procedure_records.h"

namespace kelo::host {

struct HostConfig {
  // Tile width and height in pixels, clamped to 1..4096. Tests use small
  // tiles so that plug-ins cross tile borders on small drawables.
  int tile_size = 64;
  std::string personal_dir;  // KELO_HOME: kelo_directory() in the plug-ins
  std::string data_dir;      // shipped data: kelo_data_directory()
  std::string toplevel_dir;  // installation prefix: kelo_toplevel_directory()
  // Working directory of plug-in processes; empty: the host's own.
  std::string working_dir;
  // Keep the pixels each undo step replaced, so that undo_last_step can put
  // them back. Without them merges are cheaper (no copy of the selection);
  // the journal counts undo steps either way.
  bool keep_undo = true;
};

// A rectangle in drawable coordinates; x2 and y2 are exclusive.
struct Bounds {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// What one plug-in run did, in the order the plug-in did it.
struct Journal {
  int32_t status = -1;  // the plug-in's status (KELO_PDB_*), -1 when it gave none
  std::vector<std::string> progress_texts;  // kelo_progress_init texts
  std::vector<double> progress;             // kelo_progress_update fractions
  std::vector<std::string> messages;        // kelo_message and g_message texts, as sent
  int displays_flushed = 0;                 // kelo_displays_flush calls
  std::vector<std::vector<int32_t>> updates;  // {drawable, x, y, w, h} per update
  int undo_steps = 0;                         // shadow merges with undo
  std::vector<int64_t> tile_cache;            // kelo_tile_cache_ntiles requests
  std::vector<std::string> help;              // kelo_help paths
  std::vector<std::string> stored;            // last-values keys written, in order
};

// The journal as one JSON object with the keys "status", "progress_texts",
// "progress", "messages", "displays_flushed", "updates", "undo_steps",
// "tile_cache", "help", "stored" (texts made valid UTF-8).
std::string journal_to_json(const Journal &journal);
// Writes journal_to_json atomically; false with error on failure.
bool write_journal_json(const Journal &journal, const std::string &path, std::string &error);

// Live notifications while a plug-in runs (each may be empty). They are called
// on the calling thread from inside Host::run, in the plug-in's order, after
// the event was journalled.
struct RunCallbacks {
  std::function<void(const std::string &text)> message;         // kelo_message, g_message
  std::function<void(const std::string &text)> progress_init;   // kelo_progress_init
  std::function<void(double fraction)> progress;                // kelo_progress_update
  // The plug-in process started, with its process id (not yet reaped, so a
  // pidfd opened here names it for good: a window's Cancel signals it from
  // another thread).
  std::function<void(int pid)> started;
  // A shadow merge was copied into a drawable: the rectangle around what it
  // copied (a merge that copied nothing is not reported). read_pixels gives
  // the new pixels, from inside the callback.
  std::function<void(int32_t drawable, const Bounds &area)> merged;
};

struct RunRequest {
  std::string program;  // path of the plug-in program
  std::string name;     // procedure name passed to run (empty: the program's file name);
                        // errors name the plug-in by its program's file name
  int32_t run_mode = 1;  // any value; passed through as record 0
  int32_t image_id = 0;     // record 1
  int32_t drawable_id = 0;  // record 2
  // The procedure's own parameter records (record 3 on), any count, each of a
  // type KELO_PDB_INT32, INT8, FLOAT, STRING, COLOR, IMAGE, DRAWABLE or STATUS.
  std::vector<ParamValue> params;
  // Wall-clock limit for the whole run in seconds; 0 or less: none. A plug-in
  // still running at the limit is killed.
  double timeout_seconds = 0;
};

struct RunOutcome {
  // True when the plug-in sent its return values; status is then entry 0 of
  // them (when of type STATUS; otherwise answered is false with an error).
  bool answered = false;
  int32_t status = -1;
  std::vector<ParamValue> return_values;
  // When not answered: one line naming the plug-in, e.g.
  //   "plug-in 'weft' crashed (signal 11, Segmentation fault)"
  //   "plug-in 'weft' exited with status 1 without answering"
  //   "plug-in 'weft' did not finish within 5 seconds and was stopped"
  //   "plug-in 'weft' sent a malformed message: ..."
  //   "cannot start plug-in '/x/weft': No such file or directory"
  std::string error;
  Journal journal;  // everything the plug-in did before it ended, also on failure
  // Shadow merges, with or without undo. Plug-ins write pixels through the
  // shadow, so none means the run changed no pixel (a cancelled dialog).
  int merges = 0;
  // Shadow tiles the merges copied back: those the plug-in touched that meet
  // the selection (untouched tiles cost neither a copy nor their pages).
  uint64_t tiles_merged = 0;
  // Merges in which the shadow became the drawable without a copy (every
  // tile touched, the whole drawable selected, no shadow tile held).
  int shadows_moved = 0;
  // Procedures installed over the connection (query, and attached plug-ins
  // that call their query).
  std::vector<ProcedureRecord> procedures;
};

class Host {
 public:
  explicit Host(HostConfig config);
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  const HostConfig &config() const;

  // ---- Images ---------------------------------------------------------------
  // Opens an image from a loaded file: one drawable named "Background" of the
  // file's type, size and pixels, kept in shared memory tile by tile. Image
  // and drawable ids come from one counter, so no id names both an image and
  // a drawable. Returns the image id, or 0 with error (empty or inconsistent
  // file, size overflow, shared memory unavailable).
  int32_t add_image(const ImageFile &file, const std::string &filename, std::string &error);
  // The same, keeping the file's pixel buffer for image_file to refill: the
  // cheaper way when the caller has no further use for the file.
  int32_t add_image(ImageFile &&file, const std::string &filename, std::string &error);
  // Opens an image file as add_image does, decoding straight into the
  // drawable's tiles (no whole-image buffer; one only when auto_orient turns
  // it). header gets the file's type, size, colour map, resolution,
  // metadata and notes, without pixels. Returns the image id, or 0 with
  // error as load_image_file and add_image give it.
  int32_t load_image(const std::string &path, const LoadOptions &options, ImageFile &header,
                     std::string &error);
  std::vector<int32_t> images() const;          // in the order they were added
  // Closes an image: its drawable and undo steps go, and plug-ins no longer
  // see it. False for an unknown image. Not while a plug-in runs.
  bool close_image(int32_t image_id);
  int32_t drawable_of(int32_t image_id) const;  // 0 for an unknown image
  int32_t image_of(int32_t drawable_id) const;  // 0 for an unknown drawable
  // The selection as a rectangle in image coordinates; it is clipped to the
  // image. An empty intersection (or w, h below 1) is an error and leaves the
  // selection unchanged. Without a selection the whole drawable is selected.
  bool set_selection(int32_t image_id, int x, int y, int width, int height, std::string &error);
  void clear_selection(int32_t image_id);
  // Mask bounds of a drawable (selection clipped to it, or the whole
  // drawable); nullopt for an unknown drawable.
  std::optional<Bounds> mask_bounds(int32_t drawable_id) const;
  // The image as it is now (merged pixels, row-major; colormap, resolution,
  // unit of the file it came from), ready to save; valid until the next call
  // for the same image. Empty ImageFile (width 0) for an unknown image.
  const ImageFile &image_file(int32_t image_id) const;
  // Saves the image as save_image_file would save image_file's, encoding
  // straight from the drawable's tiles a row at a time (no whole-image copy).
  bool save_image(int32_t image_id, const std::string &path, const SaveOptions &options,
                  std::string &error) const;
  // Saves as save_image does and closes the image, for its last use: its
  // memory is freed on a thread of its own once the rows are encoded, while
  // the file is synced and renamed. The image is closed whether or not the
  // save succeeds.
  bool save_and_close_image(int32_t image_id, const std::string &path,
                            const SaveOptions &options, std::string &error);

  // ---- Undo ------------------------------------------------------------------
  // Every shadow merge with undo records one step holding the pixels it
  // replaced (with keep_undo): the selection's part of the tiles the plug-in
  // touched. undo_last_step restores the most recent one;
  // false when none.
  int undo_steps() const;
  bool undo_last_step();
  // Replaces every pixel of an image's drawable (row-major, the drawable's
  // size and bytes per pixel), as a window's own undo and redo do. False with
  // error for an unknown image or a buffer of another size.
  bool replace_pixels(int32_t image_id, const std::vector<uint8_t> &pixels, std::string &error);
  // A rectangle of a drawable's pixels, row-major; false for an unknown
  // drawable or an area not inside it.
  bool read_pixels(int32_t drawable_id, const Bounds &area, std::vector<uint8_t> &out) const;

  // ---- Palette, settings, resources ---------------------------------------------
  void set_foreground(uint8_t r, uint8_t g, uint8_t b);  // default black
  void set_background(uint8_t r, uint8_t g, uint8_t b);  // default white
  Kelorc &kelorc();
  GradientSet &gradients();
  // Plug-ins read and write this in memory; the caller loads and saves it.
  LastValuesStore &last_values();

  // ---- Running plug-ins -----------------------------------------------------------
  // Starts `program -kelo 3 -query` and collects every procedure it installs,
  // with program set to the given path and program_mtime_ns from its file.
  // False with error (as RunOutcome::error) when the plug-in fails or
  // installs nothing.
  bool query(const std::string &program, std::vector<ProcedureRecord> &procedures,
             std::string &error, double timeout_seconds = 30);
  // Starts `program -kelo 3 -run`, hands it the procedure name and the
  // records {run_mode INT32, image IMAGE, drawable DRAWABLE, params...},
  // serves it until it answers and ends. The child gets only the socket
  // (as fd 3) besides standard input and error; its standard output is the
  // host's standard error; the environment is inherited.
  RunOutcome run(const RunRequest &request, const RunCallbacks &callbacks = {});
  // Serves a plug-in already connected to fd (which this call closes) until it
  // says goodbye, without starting a process or sending a procedure call: the
  // in-process test host uses this from its own thread.
  RunOutcome serve_attached(int fd, const std::string &name, const RunCallbacks &callbacks = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelo::host

#endif

// Test support shared by every test tree: running the real `kelo` host on
// small image files, reading its journal, and an in-process host that serves
// libkelo from a thread so dialog tests can drive a plug-in's own dialog code
// against real drawables.
#ifndef KELO_TESTING_H
#define KELO_TESTING_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelo.h"
#include "session.h"

namespace kelo_testing {

// ---- Image fixtures -------------------------------------------------------

// A drawable's pixels, row-major, bpp bytes per pixel. Types as KELO_*_IMAGE.
struct Pixels {
  int type = 0;
  int width = 0, height = 0, bpp = 3;
  std::vector<uint8_t> data;
  std::vector<uint8_t> colormap;  // indexed only: 3 bytes per entry
  uint8_t *at(int x, int y) { return data.data() + ((size_t)y * width + x) * bpp; }
  const uint8_t *at(int x, int y) const { return data.data() + ((size_t)y * width + x) * bpp; }
};

// Deterministic test picture of the given type (every byte varies).
Pixels make_pixels(int type, int width, int height, uint32_t seed = 1);
Pixels solid_pixels(int type, int width, int height, const std::vector<uint8_t> &pixel);
// The pixels as the host's image record.
kelo::host::ImageFile to_image_file(const Pixels &p);
// Gray or RGB rows encoded by libjpeg in one piece with its defaults at
// quality: the reference for the host's JPEG writer.
std::vector<uint8_t> jpeg_in_one_piece(const uint8_t *rows, int width, int height, int components,
                                       int quality);
// Write and read PNG (any type, indexed too) through the host's own image code.
void write_png(const std::string &path, const Pixels &p);
Pixels read_image(const std::string &path);
// A values record's bytes, as a plug-in stores it in the last-values store.
template <typename T>
std::vector<uint8_t> record_bytes(const T &record) {
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}
// Writes the last-values store of `home` (created when missing) holding
// only key -> bytes, as an earlier session would have left it; throws
// std::runtime_error when it cannot.
void store_last_values(const std::string &home, const std::string &key,
                       const std::vector<uint8_t> &bytes);
// A well-formed ICC profile of 420 bytes for the colour space ("RGB ",
// "GRAY"): header, a white point tag, and bytes that do not compress.
std::string icc_profile(const char space[4]);

// ---- Running the host -------------------------------------------------------

// A temporary directory removed on destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

struct KeloResult {
  int status = -1;  // exit status; 128+signal when killed
  std::string out, err;
};

// The built `kelo`: KELO_BINARY (set by CMake for tests), else bin/kelo in
// the nearest folder above the test program that has one.
std::string kelo_binary();
// Runs the built `kelo` (kelo_binary) with the given
// arguments, KELO_HOME set to `home`, and the extra environment given.
// Standard input is empty; a timeout of `seconds` kills it.
KeloResult run_kelo(const std::vector<std::string> &args, const std::string &home,
                    const std::map<std::string, std::string> &env = {}, int seconds = 60);
// The same for any program (a relocated copy of kelo, say).
KeloResult run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &home,
                       const std::map<std::string, std::string> &env = {}, int seconds = 60);

// The journal written by `kelo run --journal FILE`: the host's own record
// (status, progress_texts, progress, messages, displays_flushed, updates,
// undo_steps, tile_cache, help, stored), read back from its JSON.
using Journal = kelo::host::Journal;
Journal read_journal(const std::string &path);
// The journal's "error": the line kelo printed when the run failed, nullopt
// when it succeeded. Both readers throw std::runtime_error for a missing file
// or a journal that is not what kelo writes.
std::optional<std::string> read_journal_error(const std::string &path);

// ---- Real windows ---------------------------------------------------------------

// Why a test driving a real window cannot run here: xdotool or Xvfb missing
// ("" when both are present).
std::string real_window_unavailable();

// An X display name (":N") that no server on this machine answers: no
// socket of that number exists.
std::string unreachable_display();

// An Xvfb server of the test's own, so that focus and keys never reach the
// dialogs of tests running beside it; stopped on destruction.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay &) = delete;
  PrivateDisplay &operator=(const PrivateDisplay &) = delete;
  const std::string &name() const { return name_; }  // ":N", "" when it did not start

 private:
  int pid_ = -1;
  std::string name_;
};

// In a test body: skips the test where real windows cannot run, else starts
// a PrivateDisplay named `var` (the test fails when its server does not start).
#define KELO_PRIVATE_DISPLAY(var)                                                   \
  if (const std::string kelo_unavailable = kelo_testing::real_window_unavailable(); \
      !kelo_unavailable.empty()) {                                                  \
    GTEST_SKIP() << kelo_unavailable;                                               \
  }                                                                                 \
  kelo_testing::PrivateDisplay var;                                                 \
  ASSERT_FALSE(var.name().empty()) << "Xvfb did not start"

struct WindowRun {
  KeloResult result;
  bool window_seen = false;  // the window titled `title` appeared
};

// Runs `kelo ARGS` on the display and presses `key` in its visible window
// titled `title` (again, while the window stays up) until kelo ends.
WindowRun run_kelo_answering(const std::vector<std::string> &args, const std::string &home,
                             const PrivateDisplay &display, const std::string &title,
                             const std::string &key = "Return", int seconds = 40);

// One step of driving windows: in the visible window titled `title`, press
// `keys` (xdotool key names) or, when keys is empty, click at x, y inside it.
// An event sent while a window is still being set up can be lost, so the
// step is repeated every second while its window stays up, until the window
// titled `until` is up (any other window: `until` empty means until this
// one goes away, `until` == title means once). With to_x and to_y set, the
// click is a drag with the left button from x, y to to_x, to_y. `before`,
// when set, is called once the window is up, before the first event (a
// command run beside the window, say).
struct WindowStep {
  std::string title;
  std::string keys;
  int x = 0, y = 0;
  std::string until;
  int to_x = -1, to_y = -1;
  std::function<void()> before = nullptr;
};

// Runs `kelo ARGS` on the display with the environment given and performs
// the steps in order; window_seen tells whether the first step's window
// appeared. Steps left when kelo ends are not performed.
WindowRun run_kelo_driving(const std::vector<std::string> &args, const std::string &home,
                           const PrivateDisplay &display, const std::vector<WindowStep> &steps,
                           const std::map<std::string, std::string> &env = {},
                           int seconds = 40);
// The same with another kelo program, such as one installed into a prefix.
WindowRun run_program_driving(const std::string &program, const std::vector<std::string> &args,
                              const std::string &home, const PrivateDisplay &display,
                              const std::vector<WindowStep> &steps,
                              const std::map<std::string, std::string> &env = {},
                              int seconds = 40);

// ---- In-process host ---------------------------------------------------------

// Serves libkelo of this process from a host thread. Construct, add images,
// then attach(); the plug-in code under test then calls kelo_* as in a real
// run (drawable ids from add_image). detach() ends the connection; afterwards
// pixels(), journal() and stored() read the host's state.
class InProcessHost {
 public:
  explicit InProcessHost(int tile_size = 64);
  ~InProcessHost();
  InProcessHost(const InProcessHost &) = delete;
  InProcessHost &operator=(const InProcessHost &) = delete;

  // Returns the drawable id; the image id is image_of(drawable).
  int32_t add_image(const Pixels &p, const std::string &name = "image.png");
  int32_t image_of(int32_t drawable) const;
  void set_selection(int32_t image, int x, int y, int w, int h);
  void set_foreground(uint8_t r, uint8_t g, uint8_t b);
  void set_background(uint8_t r, uint8_t g, uint8_t b);
  void set_last_values(const std::string &key, const void *data, size_t size);

  void attach();  // connect libkelo in this process
  void detach();  // say goodbye and stop the host thread

  Pixels pixels(int32_t drawable) const;
  Journal journal() const;
  std::optional<std::vector<uint8_t>> stored(const std::string &key) const;
  // Procedures installed while attached (a plug-in's query called directly).
  std::vector<kelo::host::ProcedureRecord> procedures() const;
  // Why the connection ended badly; empty after a clean goodbye.
  std::string error() const;
  // Everything the last connection's session recorded (merges, tiles merged).
  const kelo::host::RunOutcome &outcome() const;
  // The host itself, for what the calls above do not cover (kelorc,
  // gradients, undo). Use it before attach() or after detach() only.
  kelo::host::Host &host();
  const std::string &home() const;  // KELO_HOME of this host, a fresh folder

 private:
  struct Impl;
  Impl *impl_;
};

// An interactive run as the host starts one: attaches the host, calls
// run (name, 3, {KELO_RUN_INTERACTIVE, the drawable's image, the drawable})
// and detaches; returns the status the run answered. A dialog test drives
// the dialog from ui::when_idle before calling this.
int32_t run_interactive(InProcessHost &host, KeloRunProc run, const char *name,
                        int32_t drawable);
// The three records every run starts with: the run mode, the drawable's
// image and the drawable.
std::vector<KeloParam> run_records(InProcessHost &host, int32_t run_mode, int32_t drawable);
// Attaches the host, calls run (name, params) and detaches; returns the
// status the run answered.
int32_t run_procedure(InProcessHost &host, KeloRunProc run, const char *name,
                      const std::vector<KeloParam> &params);

}  // namespace kelo_testing

#endif

// The progress bar `kelo run` draws on standard error while a plug-in works:
// the plug-in's progress text, a bar and a percentage on one line, redrawn in
// place at most about 20 times a second. When standard error is not a
// terminal it draws nothing and messages pass straight through.
#ifndef KELO_HOST_PROGRESS_BAR_H
#define KELO_HOST_PROGRESS_BAR_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelo::host {

class ProgressBar {
 public:
  // Draws on stream when enabled (callers pass isatty of its descriptor).
  ProgressBar(FILE *stream, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  void set_text(const std::string &text);  // starts a new bar at 0
  void set_fraction(double fraction);      // clamped to 0..1; NaN counts as 0
  // Prints one line (a newline is added when missing) above the bar.
  void print_line(const std::string &line);
  // Erases the bar; it comes back with the next set_text or set_fraction.
  void clear();

  // The line as drawn for a terminal of the given width (for tests).
  static std::string render(const std::string &text, double fraction, int columns);

 private:
  void draw(bool force);

  FILE *stream_;
  bool enabled_;
  bool shown_ = false;
  std::string text_;
  double fraction_ = 0.0;
  int64_t last_draw_us_ = 0;
};

}  // namespace kelo::host

#endif

#include "progress_bar.h"

#include <glib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kelo::host {

namespace {

constexpr int64_t kRedrawIntervalUs = 50000;  // about 20 redraws a second
constexpr int kDefaultColumns = 80;

int terminal_columns(FILE *stream) {
  struct winsize ws;
  if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultColumns;
}

// The text cut to at most max_chars characters (whole UTF-8 characters),
// with control characters shown as blanks so the line stays one line.
std::string fit_text(const std::string &text, int max_chars) {
  gchar *valid = g_utf8_make_valid(text.c_str(), (gssize)text.size());
  std::string out;
  int count = 0;
  for (const gchar *p = valid; *p && count < max_chars; p = g_utf8_next_char(p), count++) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c)) {
      out += ' ';
    } else {
      out.append(p, (size_t)(g_utf8_next_char(p) - p));
    }
  }
  g_free(valid);
  return out;
}

}  // namespace

ProgressBar::ProgressBar(FILE *stream, bool enabled) : stream_(stream), enabled_(enabled) {}

ProgressBar::~ProgressBar() { clear(); }

std::string ProgressBar::render(const std::string &text, double fraction, int columns) {
  if (!(fraction >= 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const int percent = (int)(fraction * 100.0);
  char percent_text[8];
  snprintf(percent_text, sizeof percent_text, "%3d%%", percent);
  // "text [#####.....] 42%" within columns - 1 so the cursor never wraps.
  const int usable = std::max(columns - 1, 20);
  const int bar_width = std::clamp(usable / 3, 10, 40);
  const int text_chars = usable - bar_width - 3 - 5;
  std::string line = fit_text(text, std::max(text_chars, 0));
  if (!line.empty()) line += ' ';
  line += '[';
  const int filled = (int)(fraction * bar_width);
  line.append((size_t)filled, '#');
  line.append((size_t)(bar_width - filled), '.');
  line += "] ";
  line += percent_text;
  return line;
}

void ProgressBar::draw(bool force) {
  if (!enabled_) return;
  const int64_t now = g_get_monotonic_time();
  if (!force && shown_ && now - last_draw_us_ < kRedrawIntervalUs) return;
  const std::string line = render(text_, fraction_, terminal_columns(stream_));
  // Carriage return, the line, then erase whatever an older line left.
  fprintf(stream_, "\r%s\x1b[K", line.c_str());
  fflush(stream_);
  shown_ = true;
  last_draw_us_ = now;
}

void ProgressBar::set_text(const std::string &text) {
  text_ = text;
  fraction_ = 0.0;
  draw(true);
}

void ProgressBar::set_fraction(double fraction) {
  if (!(fraction >= 0.0)) fraction = 0.0;
  fraction_ = std::min(fraction, 1.0);
  // The last step is always drawn, so a finished bar shows 100%.
  draw(fraction_ >= 1.0);
}

void ProgressBar::print_line(const std::string &line) {
  const bool was_shown = shown_;
  clear();
  fputs(line.c_str(), stream_);
  if (line.empty() || line.back() != '\n') fputc('\n', stream_);
  fflush(stream_);
  if (was_shown) draw(true);
}

void ProgressBar::clear() {
  if (!shown_) return;
  fputs("\r\x1b[K", stream_);
  fflush(stream_);
  shown_ = false;
}

}  // namespace kelo::host

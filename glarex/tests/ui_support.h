// Shared by the dialog-side tests: a stand-in for the host's gradients and a
// collector of GLib log lines.
#ifndef GLAREX_UI_SUPPORT_H
#define GLAREX_UI_SUPPORT_H

#include <glib.h>

#include <string>
#include <vector>

#include "gradients.h"

namespace glarex_ui_test {

// Host gradients with the given names. A name starting with "clear" samples
// as transparent black, any other as a ramp from black to (1, 0.5, 0.25) at
// alpha 0.5 .. 1.
struct FakeGradients {
  static std::vector<std::string> names;
  static int samples_taken;
  explicit FakeGradients(std::vector<std::string> host_names) {
    names = std::move(host_names);
    samples_taken = 0;
    gradient_set_host(&table);
    gradient_init();
  }
  ~FakeGradients() {
    gradient_free();
    gradient_set_host(nullptr);
  }
  FakeGradients(const FakeGradients &) = delete;
  FakeGradients &operator=(const FakeGradients &) = delete;

 private:
  static std::string active;
  static gchar **get_list(gint *n) {
    *n = static_cast<gint>(names.size());
    gchar **list = g_new0(gchar *, names.size() + 1);
    for (size_t i = 0; i < names.size(); i++) list[i] = g_strdup(names[i].c_str());
    return list;
  }
  static gchar *get_active() { return g_strdup(active.c_str()); }
  static void set_active(const gchar *name) { active = name; }
  static gdouble *sample_uniform(gint n) {
    samples_taken++;
    gdouble *v = g_new0(gdouble, 4 * static_cast<gsize>(n));
    if (active.rfind("clear", 0) == 0) return v;
    for (gint i = 0; i < n; i++) {
      const gdouble t = n > 1 ? static_cast<gdouble>(i) / (n - 1) : 0;
      v[4 * i + 0] = t, v[4 * i + 1] = t / 2, v[4 * i + 2] = t / 4, v[4 * i + 3] = 0.5 + t / 2;
    }
    return v;
  }
  static constexpr GradientHost table = {get_list, get_active, set_active, sample_uniform};
};
inline std::vector<std::string> FakeGradients::names;
inline int FakeGradients::samples_taken = 0;
inline std::string FakeGradients::active;

// Log lines of one level in the default domain while alive.
struct LogLines {
  std::vector<std::string> seen;
  guint id;
  explicit LogLines(GLogLevelFlags level) {
    id = g_log_set_handler(
        nullptr, level,
        [](const gchar *, GLogLevelFlags, const gchar *msg, gpointer self) {
          static_cast<LogLines *>(self)->seen.push_back(msg);
        },
        this);
  }
  ~LogLines() { g_log_remove_handler(nullptr, id); }
  LogLines(const LogLines &) = delete;
  LogLines &operator=(const LogLines &) = delete;
};

// Host names host0, host1, ... so that the list holds `total` names with
// the built-in ones.
inline std::vector<std::string> host_names_for(int total) {
  std::vector<std::string> out;
  for (int i = 0; i < total - internal_ngradients; i++) out.push_back("host" + std::to_string(i));
  return out;
}

}  // namespace glarex_ui_test

#endif

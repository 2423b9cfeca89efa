// Shared by the dialog tests: one resource directory for the whole test
// program (the resource path is read once per process), the plug-in's
// interactive run against the in-process host with steps driven inside the
// main window, and small readers of what the windows show.
#ifndef BRUSHMILL_TESTS_DIALOG_SUPPORT_H
#define BRUSHMILL_TESTS_DIALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog.h"
#include "frame.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "settings.h"

namespace brushmill_test {

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;
namespace ui = keloui_testing;

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string &path) { return std::ifstream(path).good(); }

// A binary PGM of width x height gray bytes.
inline std::string pgm(int width, int height, const std::vector<uint8_t> &gray) {
  return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
         std::string(gray.begin(), gray.end());
}

// The resource directory of this test program, with "Brushes", "Paper" and
// "Presets": brush "a.pgm" (4 x 2), brush "c.ppm" (2 x 2 colour), paper
// "p.pgm" (4 x 2), preset "partial" (only orientnum=10 and a description).
struct Resources {
  kelo_testing::TempDir dir;
  std::string path() const { return dir.path; }
  std::string file(const std::string &name) const { return dir.file(name); }
  Resources() {
    for (const char *sub : {"Brushes", "Paper", "Presets"})
      std::system(("mkdir -p '" + dir.file(sub) + "'").c_str());
    write_file(file("Brushes/a.pgm"), pgm(4, 2, {0, 60, 120, 255, 30, 90, 200, 10}));
    write_file(file("Brushes/c.ppm"),
               "P6\n2 2\n255\n" + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80", 12));
    write_file(file("Paper/p.pgm"), pgm(4, 2, {10, 20, 30, 40, 50, 60, 70, 80}));
    write_file(file("Presets/partial"), "Preset\ndesc=two\\010lines\norientnum=10\n");
  }
};

inline Resources &resources() {
  static Resources r;
  return r;
}

// A host whose kelorc points "brushmill-path" at the test resources.
inline void use_resources(InProcessHost &host) {
  std::vector<std::string> warnings;
  host.host().kelorc().parse("(brushmill-path \"" + resources().path() + "\")\n", host.home(),
                             host.home(), warnings);
}

inline bool have_display() { return std::getenv("DISPLAY") != nullptr; }

#define BRUSHMILL_NEEDS_DISPLAY()                                             \
  do {                                                                        \
    if (!brushmill_test::have_display())                                      \
      GTEST_SKIP() << "the dialog needs DISPLAY (run under xvfb-run)";        \
    brushmill_test::ui::init_gtk();                                           \
  } while (0)

// Runs the plug-in interactively on `drawable` (pcvals from `stored`, when
// given, else the defaults); `steps` gets the main window once it shows and
// must end it. Returns the status.
inline gint32 run_dialog(InProcessHost &host, int32_t drawable,
                         std::function<void(GtkWidget *)> steps,
                         const brushmill_vals_t *stored = nullptr) {
  use_resources(host);
  if (stored != nullptr) host.set_last_values(BRUSHMILL_DATA_KEY, stored, sizeof *stored);
  ui::when_dialog("The Brushmill!", steps);
  return kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, BRUSHMILL_DATA_KEY, drawable);
}

// Ends the main window with "Cancel".
inline void cancel(GtkWidget *window) {
  GtkWidget *button = ui::find_button(window, "Cancel");
  if (button != nullptr)
    ui::click(button);
  else
    gtk_widget_destroy(window);
}

// The notebook page whose tab reads `tab`.
inline GtkWidget *page(GtkWidget *window, const std::string &tab) {
  for (GtkWidget *nb : ui::find_all(window, GTK_TYPE_NOTEBOOK))
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); i++) {
      GtkWidget *child = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i);
      const gchar *text = gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), child);
      if (text != nullptr && tab == text) return child;
    }
  return nullptr;
}

// The adjustment of the slider labelled `label` on a page.
inline GtkAdjustment *slider(GtkWidget *root, const std::string &label) {
  GtkWidget *w = ui::find_labelled(root, label);
  return w != nullptr && GTK_IS_RANGE(w) ? gtk_range_get_adjustment(GTK_RANGE(w)) : nullptr;
}

// The pixels a preview widget shows, 3 bytes each.
inline std::vector<uint8_t> shown(GtkWidget *preview) {
  const int w = kelo_preview_get_width(preview), h = kelo_preview_get_height(preview);
  std::vector<uint8_t> out((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) kelo_preview_get_pixel(preview, x, y, &out[((size_t)y * w + x) * 3]);
  return out;
}

// A button press on a widget at (x, y), delivered through GTK.
inline void press(GtkWidget *widget, guint button, double x, double y) {
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = button;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (seat != nullptr) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

}  // namespace brushmill_test

#endif

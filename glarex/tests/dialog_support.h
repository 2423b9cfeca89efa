// Interactive runs of the plug-in against the in-process host, with flare
// files in a flare directory of the test's own, and what the dialogs' tests
// need to wait for a preview pass and to compute what it must show.
#ifndef GLAREX_DIALOG_SUPPORT_H
#define GLAREX_DIALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calc.h"
#include "dialog.h"
#include "flare.h"
#include "frame.h"
#include "glarex.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "preview_renderer.h"

namespace glarex_ui_test {

namespace ui = keloui_testing;

struct RunSetup {
  int type = KELO_RGB_IMAGE;
  int width = 64, height = 48;
  // Definitions written into the flare directory before the run: name and
  // a change to the default record.
  std::vector<std::pair<std::string, std::function<void(Glarex *)>>> flares = {
      {"Default", nullptr}};
  std::optional<PluginValues> last;
  std::vector<kelo::host::Gradient> gradients;
  bool flare_path = true;  // kelorc names the flare directory
};

struct RunResult {
  gint32 status = -1;
  kelo_testing::Pixels before, after;
  std::optional<std::vector<uint8_t>> stored;
  kelo_testing::Journal journal;
  std::string flare_dir;
};

// The drawable an interactive run of this setup works on.
inline kelo_testing::Pixels source_of(const RunSetup &setup) {
  return kelo_testing::make_pixels(setup.type, setup.width, setup.height, 5);
}

inline std::string flare_dir_of(const kelo_testing::TempDir &dir) { return dir.file("flares"); }

inline void write_flare(const std::string &path, const Glarex *glarex) {
  FILE *fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr) << path;
  ASSERT_TRUE(glarex_write(glarex, fp));
  ASSERT_EQ(fclose(fp), 0);
}

// The definition stored in a flare file, or nullptr.
inline Glarex *read_flare(const std::string &path, const std::string &name) {
  if (!std::filesystem::exists(path)) return nullptr;
  return glarex_load(path.c_str(), name.c_str());
}

// An interactive run; step runs inside the main dialog and ends it (a step
// that fails early leaves it open, and it is closed here).
inline RunResult interactive(const RunSetup &setup, const kelo_testing::TempDir &dir,
                             std::function<void(GtkWidget *)> step) {
  ui::init_gtk();
  pvals = default_pvals;
  RunResult r;
  r.flare_dir = flare_dir_of(dir);
  std::filesystem::create_directories(r.flare_dir);
  for (const auto &[name, change] : setup.flares) {
    Glarex *g = glarex_new_with_default(name.c_str());
    if (change) change(g);
    write_flare(r.flare_dir + "/" + name, g);
    glarex_free(g);
  }
  kelo_testing::InProcessHost host(16);
  r.before = source_of(setup);
  const gint32 drawable_id = host.add_image(r.before);
  if (setup.last) host.set_last_values(GLAREX_DATA_KEY, &*setup.last, sizeof *setup.last);
  std::vector<std::string> warnings;
  if (setup.flare_path) {
    EXPECT_TRUE(host.host().kelorc().parse("(glarex-path \"" + r.flare_dir + "\")\n", host.home(),
                                           "/data", warnings));
  }
  for (const auto &g : setup.gradients) host.host().gradients().add(g);
  ui::when_idle([step] {
    GtkWidget *dialog = ui::toplevel_with_title("Glarex");
    if (dialog == nullptr) {
      ADD_FAILURE() << "no Glarex dialog";
      gtk_main_quit();
      return;
    }
    step(dialog);
    for (GtkWidget *left : ui::toplevels())
      if (left != dialog && gtk_widget_get_visible(left)) gtk_widget_destroy(left);
    ui::pump();
    if (GtkWidget *still = ui::toplevel_with_title("Glarex")) ui::close_window(still);
  });
  r.status = kelo_testing::run_interactive(host, PLUG_IN_INFO.run_proc, "plug_in_glarex",
                                          drawable_id);
  r.after = host.pixels(drawable_id);
  r.stored = host.stored(GLAREX_DATA_KEY);
  r.journal = host.journal();
  return r;
}

// Runs the main loop until cond holds, for at most about ten seconds.
inline bool wait_for(const std::function<bool()> &cond) {
  for (int i = 0; i < 2000 && !cond(); i++) {
    ui::pump();
    if (!cond()) g_usleep(5000);
  }
  return cond();
}

// Runs one main-loop iteration at a time until cond holds (for at most
// about ten seconds), so a test can stop in the middle of a pass.
inline bool step_until(const std::function<bool()> &cond) {
  for (int i = 0; i < 20000 && !cond(); i++)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return cond();
}

// The 256 x 256 preview of a dialog window and its renderer.
inline GtkWidget *preview_widget_of(GtkWidget *window) {
  GtkWidget *frame = ui::find_frame(window, "Preview");
  if (frame == nullptr) return nullptr;
  std::vector<GtkWidget *> areas = ui::find_all(frame, GTK_TYPE_DRAWING_AREA);
  return areas.empty() ? nullptr : areas[0];
}

inline PreviewRenderer *renderer_of(GtkWidget *window) {
  GtkWidget *widget = preview_widget_of(window);
  return widget == nullptr ? nullptr
                           : static_cast<PreviewRenderer *>(
                                 g_object_get_data(G_OBJECT(widget), "glarex-preview"));
}

inline bool pass_pending(const PreviewRenderer *p) {
  return p->timeout_tag != 0 || p->idle_tag != 0;
}

// Waits until the present pass has drawn its last row.
inline bool finish_pass(const PreviewRenderer *p) {
  return wait_for([p] { return !pass_pending(p); });
}

inline std::vector<uint8_t> preview_pixels(GtkWidget *widget) {
  std::vector<uint8_t> out;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      guchar rgb[3];
      kelo_preview_get_pixel(widget, x, y, rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return out;
}

// The documented checkerboard under a pixel that is not opaque.
inline void over_checks(guchar *dest, int x, int y, const guchar *src) {
  const int check = ((y % 8) <= 3) == ((x % 8) <= 3) ? 102 : 153;
  for (int c = 0; c < 3; c++)
    dest[c] = src[3] == 255 ? src[c]
              : src[3] == 0 ? check
                            : static_cast<guchar>(((255 - src[3]) * check + src[c] * src[3]) / 255);
}

// Sets up the flare computation the way a preview pass does and runs it to
// the end of its gradient steps; the caller runs calc_deinit.
inline void calc_setup(Glarex *g, int type, double xc, double yc, double radius, double rotation,
                       double hue, double vangle, double vlength) {
  calc_init_params(g, type, xc, yc, radius, rotation, hue, vangle, vlength);
  while (calc_init_progress()) {
  }
}

// What the main preview must show for the drawable p, the values and g.
inline std::vector<uint8_t> expected_main_preview(const kelo_testing::Pixels &p,
                                                  const PluginValues &v, Glarex *g) {
  const int w = p.width, h = p.height;
  double x0, y0, x1, y1;
  if (w >= h) {
    x0 = 0, x1 = w, y0 = h / 2 - w / 2, y1 = h / 2 + w / 2;
  } else {
    x0 = w / 2 - h / 2, x1 = w / 2 + h / 2, y0 = 0, y1 = h;
  }
  const bool color = p.type == KELO_RGB_IMAGE || p.type == KELO_RGBA_IMAGE;
  const bool alpha = p.type == KELO_RGBA_IMAGE || p.type == KELO_GRAYA_IMAGE;
  calc_setup(g, CALC_GLOW | CALC_RAYS | CALC_SFLARE, v.xcenter, v.ycenter, v.radius, v.rotation,
             v.hue, v.vangle, v.vlength);
  std::vector<uint8_t> out;
  for (int y = 0; y < 256; y++) {
    const int sy = static_cast<int>(y0 + (y1 - y0) * y / 256);
    for (int x = 0; x < 256; x++) {
      const int sx = static_cast<int>(x0 + (x1 - x0) * x / 256);
      guchar rgb[3] = {128, 128, 128};
      if (sy >= 0 && sy < h && sx >= 0 && sx < w) {
        const uint8_t *s = p.at(sx, sy);
        const guchar src[4] = {s[0], color ? s[1] : s[0], color ? s[2] : s[0],
                               alpha ? s[p.bpp - 1] : static_cast<guchar>(255)};
        guchar flare[4];
        calc_glarex_pix(flare, sx, sy, src);
        over_checks(rgb, x, y, flare);
      }
      out.insert(out.end(), rgb, rgb + 3);
    }
  }
  calc_deinit();
  return out;
}

inline void set_spin(GtkWidget *root, const char *label, double value) {
  GtkWidget *spin = ui::find_labelled(root, label);
  ASSERT_NE(spin, nullptr) << label;
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin)) << label;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

// The names of the selector list, in order, and the selected one.
inline std::vector<std::string> selector_names(GtkWidget *list) {
  std::vector<std::string> out;
  for (int i = 0;; i++) {
    GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i);
    if (row == nullptr) break;
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(row));
    out.push_back(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?");
  }
  return out;
}

inline std::string selected_name(GtkWidget *list) {
  GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
  if (row == nullptr) return "";
  GtkWidget *label = gtk_bin_get_child(GTK_BIN(row));
  return GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?";
}

inline GtkWidget *selector_list_of(GtkWidget *dialog) {
  std::vector<GtkWidget *> lists = ui::find_all(dialog, GTK_TYPE_LIST_BOX);
  return lists.empty() ? nullptr : lists[0];
}

}  // namespace glarex_ui_test

#endif

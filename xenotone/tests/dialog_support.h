// Shared by the in-process tests of both programs: direct calls of the
// plug-in's run against the in-process host, and its dialog driven under a
// display.
#ifndef XENOTONE_TESTS_DIALOG_SUPPORT_H
#define XENOTONE_TESTS_DIALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"
#include "preview.h"
#include "preview_geometry.h"

namespace xenotone_test {

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;
namespace ui = keloui_testing;

inline KeloParam int32_param(gint32 type, gint32 value) {
  KeloParam p;
  p.type = type;
  p.data.d_int32 = value;
  return p;
}
inline KeloParam int8_param(gint8 value) {
  KeloParam p;
  p.type = KELO_PDB_INT8;
  p.data.d_int8 = value;
  return p;
}
inline KeloParam float_param(gdouble value) {
  KeloParam p;
  p.type = KELO_PDB_FLOAT;
  p.data.d_float = value;
  return p;
}

// run (name, params) with the run mode, image and drawable first, then
// `own`; returns the status. nparams may be cut to `count` (-1: all).
inline gint32 call_run(InProcessHost &host, int32_t drawable, gint32 run_mode,
                       const std::vector<KeloParam> &own = {}, int count = -1,
                       int32_t drawable_param = -1) {
  std::vector<KeloParam> params = {
      int32_param(KELO_PDB_INT32, run_mode),
      int32_param(KELO_PDB_IMAGE, host.image_of(drawable)),
      int32_param(KELO_PDB_DRAWABLE, drawable_param >= 0 ? drawable_param : drawable)};
  params.insert(params.end(), own.begin(), own.end());
  host.attach();
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in", count >= 0 ? count : (gint)params.size(), params.data(),
                        &nret, &ret);
  host.detach();
  EXPECT_EQ(nret, 1);
  EXPECT_EQ(ret[0].type, KELO_PDB_STATUS);
  return ret[0].data.d_status;
}

inline bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Runs the plug-in interactively; `steps` gets the dialog once it shows and
// must end it (OK, Cancel, close). A missing dialog fails the test and ends
// the main loop.
inline gint32 run_dialog(InProcessHost &host, int32_t drawable, const std::string &title,
                         std::function<void(GtkWidget *)> steps) {
  ui::when_idle([steps, title] {
    GtkWidget *dialog = ui::toplevel_with_title(title);
    if (dialog == nullptr) {
      ADD_FAILURE() << "no window titled \"" << title << "\"";
      gtk_main_quit();
      return;
    }
    steps(dialog);
  });
  return call_run(host, drawable, KELO_RUN_INTERACTIVE);
}

// A widget the steps need; when it is missing the dialog is destroyed.
inline GtkWidget *need(GtkWidget *widget, const std::string &what, GtkWidget *dialog) {
  if (widget == nullptr) {
    ADD_FAILURE() << "missing " << what;
    gtk_widget_destroy(dialog);
  }
  return widget;
}

// The button `label` inside the frame titled `frame`.
inline GtkWidget *button_in(GtkWidget *dialog, const std::string &frame, const std::string &label) {
  GtkWidget *f = ui::find_frame(dialog, frame);
  return f != nullptr ? ui::find_button(f, label) : nullptr;
}

// What the preview must show for a selection of `input` (x2, y2 exclusive)
// with each sampled pixel passed through map: the sampled corners are the
// selection's corners.
inline Pixels expected_preview(const Pixels &input, int x1, int y1, int x2, int y2,
                               const std::function<void(uint8_t *)> &map) {
  PreviewSize size = preview_size(x2 - x1, y2 - y1);
  std::vector<gint> xs = preview_sample_positions(x1, x2, size.width);
  std::vector<gint> ys = preview_sample_positions(y1, y2, size.height);
  EXPECT_EQ(xs.front(), x1);
  EXPECT_EQ(xs.back(), x2 - 1);
  EXPECT_EQ(ys.front(), y1);
  EXPECT_EQ(ys.back(), y2 - 1);
  Pixels out = kelo_testing::solid_pixels(0, size.width, size.height, {0, 0, 0});
  for (int i = 0; i < size.height; i++)
    for (int j = 0; j < size.width; j++) {
      uint8_t px[4] = {0, 0, 0, 0};
      std::copy(input.at(xs[j], ys[i]), input.at(xs[j], ys[i]) + input.bpp, px);
      map(px);
      std::copy(px, px + 3, out.at(j, i));
    }
  return out;
}

// The pixels the preview widget shows.
inline Pixels shown_preview(GtkWidget *preview) {
  int w = kelo_preview_get_width(preview), h = kelo_preview_get_height(preview);
  Pixels out = kelo_testing::solid_pixels(0, w, h, {0, 0, 0});
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) kelo_preview_get_pixel(preview, x, y, out.at(x, y));
  return out;
}

}  // namespace xenotone_test

#endif

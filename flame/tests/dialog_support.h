// Driving the flame dialogs from tests: an interactive run on the
// in-process host, the previews' pixels and what they must show.
#ifndef FLAME_TESTS_DIALOG_SUPPORT_H
#define FLAME_TESTS_DIALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmap.h"
#include "flame.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "plugin_testing.h"
#include "random.h"
#include "rect.h"

namespace flame_dialog_testing {

namespace ui = keloui_testing;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// Gives the first drawing area inside the titled frame, or nullptr when the frame or the area is
// missing, so callers assert on the result before using it.
inline GtkWidget *area_in(GtkWidget *dialog, const char *frame_title) {
  GtkWidget *frame = ui::find_frame(dialog, frame_title);
  if (frame == nullptr) return nullptr;
  std::vector<GtkWidget *> areas = ui::find_all(frame, GTK_TYPE_DRAWING_AREA);
  return areas.empty() ? nullptr : areas[0];
}

// Reads the pixels row by row as packed RGB, the layout expected_preview and expected_swatch also
// return, so the vectors compare directly.
inline std::vector<uint8_t> shown(GtkWidget *preview) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kelo_preview_get_height(preview); y++)
    for (int x = 0; x < kelo_preview_get_width(preview); x++) {
      guchar rgb[3];
      kelo_preview_get_pixel(preview, x, y, rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return out;
}

// The preview of config.cp as drawn after seeding with `seed`.
inline std::vector<uint8_t> expected_preview(int pw, int ph, guint32 seed) {
  // A copy, so that the changes below do not reach the live config.
  control_point cp = config.cp;
  // This must come before width is overwritten. Scaling by pw / cp.width keeps the same part of
  // the plane in view: a 90 wide image shown 150 wide gets 5/3 of the pixels per unit.
  cp.pixels_per_unit = cp.pixels_per_unit * pw / cp.width;
  cp.width = pw, cp.height = ph;
  // These fixed values replace the user's own, which is why changing those three controls leaves
  // the preview as it was.
  cp.spatial_oversample = 1, cp.sample_density = 1.0, cp.spatial_filter_radius = 0.1;
  std::vector<uint8_t> out((size_t)pw * ph * 3);
  frame_spec spec = {0.0, &cp, 1, 0.0};
  // Seeded right before the render; a random number drawn in between would change the picture.
  flame_random_set_seed(seed);
  render_rectangle(&spec, out.data(), pw, 0, 3, nullptr);
  return out;
}

// The swatch for a colormap: 8 bands of 4 rows, 32 colours each.
inline std::vector<uint8_t> expected_swatch(const double (*cmap)[3]) {
  // Row y and column x show colour (y / 4) * 32 + x, so the last pixel, 31 and 31, shows 7 * 32 +
  // 31 = 255.
  std::vector<uint8_t> out;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++)
      for (int c = 0; c < 3; c++) out.push_back((uint8_t)(cmap[(y / 4) * 32 + x][c] * 255));
  return out;
}

// Anything but exactly one combo box gives nullptr, so a second menu makes the tests fail instead
// of picking the wrong one.
inline GtkWidget *colormap_menu(GtkWidget *dialog) {
  std::vector<GtkWidget *> combos = ui::find_all(dialog, GTK_TYPE_COMBO_BOX);
  return combos.size() == 1 ? combos[0] : nullptr;
}

// An index past the end gives "". gtk_tree_model_get returns a new copy of the string, which has
// to be freed here.
inline std::string menu_label(GtkWidget *menu, int index) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return "";
  gchar *label = nullptr;
  gtk_tree_model_get(model, &iter, 0, &label, -1);
  std::string s = label ? label : "";
  g_free(label);
  return s;
}

// A failed ASSERT leaves just this function; the calling step goes on.
inline void set_spin(GtkWidget *dialog, const char *label, double value) {
  GtkWidget *spin = ui::find_labelled(dialog, label);
  ASSERT_NE(spin, nullptr) << label;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

struct Result {
  gint32 status = -1;
  Pixels before, after;
  std::optional<std::vector<uint8_t>> stored;
  kelo_testing::Journal journal;
};

// call_run blocks while the dialog is open, so step is queued as an idle callback beforehand and
// runs inside the dialog's main loop.
inline Result interactive(int width, int height, const std::function<void(GtkWidget *, gint32)> &step,
                   const config_t *last = nullptr) {
  ui::init_gtk();
  flame_testing::reset_config();
  Result r;
  InProcessHost host(16);
  r.before = kelo_testing::make_pixels(KELO_RGB_IMAGE, width, height, 11);
  const gint32 id = host.add_image(r.before, "photo.png");
  if (last) host.set_last_values(FLAME_DATA_KEY, last, sizeof *last);
  host.attach();
  ui::when_idle([step, id] {
    GtkWidget *dialog = ui::toplevel_with_title("Flame");
    if (dialog == nullptr) {
      ADD_FAILURE() << "no Flame dialog";
      // Without this the main loop would go on waiting and call_run would not return.
      gtk_main_quit();
      return;
    }
    step(dialog, id);
    // A step that returned early on a failed ASSERT leaves the dialog open; Cancel closes it so
    // that the run can end.
    if (GtkWidget *still = ui::toplevel_with_title("Flame")) ui::click(ui::find_button(still, "Cancel"));
  });
  r.status = flame_testing::call_run(KELO_RUN_INTERACTIVE, host, id);
  host.detach();
  r.after = host.pixels(id);
  r.stored = host.stored(FLAME_DATA_KEY);
  r.journal = host.journal();
  return r;
}

}  // namespace flame_dialog_testing

#endif

// The sinus dialog under Xvfb: every control writes its field and redraws
// the preview; OK renders and stores, Cancel and closing do neither.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "dialog.h"
#include "frame.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "reference.h"
#include "sinus.h"

namespace {

namespace ref = sinus_reference;
namespace ui = keloui_testing;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// The channels all differ, and differ from the black and white that sinus_prepare_coef starts
// with, so a swapped channel or a skipped palette query shows in the pixels.
const guchar kForeground[3] = {20, 40, 60};
const guchar kBackground[3] = {220, 200, 180};

// The colours the settings resolve to, as prepare_coef documents them.
ref::Settings settings_of(const SinusVals &v, bool gray) {
  ref::Settings s;
  s.xscale = v.xscale, s.yscale = v.yscale, s.complex = v.complex;
  s.blend_power = v.blend_power, s.seed = v.seed, s.tiling = v.tiling;
  s.perturb = v.perturb, s.blend = v.blend;
  for (int i = 0; i < 3; i++) {
    // Gray is tested together with black and white, ahead of the other choices as in prepare_coef,
    // so it overrides whatever v.colors holds.
    if (gray || v.colors == 0) {
      s.from[i] = 255, s.to[i] = 0;
    } else if (v.colors == 1) {
      s.from[i] = kBackground[i], s.to[i] = kForeground[i];
    } else {
      s.from[i] = v.col1[i], s.to[i] = v.col2[i];
    }
  }
  // Alpha is outside the choice above: even black and white or palette colours keep the alphas of
  // col1 and col2.
  s.from[3] = v.col1[3], s.to[3] = v.col2[3];
  return s;
}

GtkWidget *preview_of(GtkWidget *dialog) {
  GtkWidget *frame = ui::find_frame(dialog, "Preview");
  if (frame == nullptr) return nullptr;
  std::vector<GtkWidget *> areas = ui::find_all(frame, GTK_TYPE_DRAWING_AREA);
  return areas.empty() ? nullptr : areas[0];
}

// Rows top to bottom, three bytes a pixel and no padding, the layout in which ref::render is
// compared.
std::vector<uint8_t> preview_pixels(GtkWidget *preview) {
  const int w = kelo_preview_get_width(preview), h = kelo_preview_get_height(preview);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      guchar rgb[3];
      kelo_preview_get_pixel(preview, x, y, rgb);
      out.insert(out.end(), rgb, rgb + 3);
    }
  return out;
}

// What the preview must show for the current settings.
std::vector<uint8_t> expected_preview(GtkWidget *preview, bool gray) {
  // Reads the live svals, so it follows whatever the controls have written so far and cannot by
  // itself reveal a control that wrote the wrong value; the tests check the fields separately.
  return ref::render(settings_of(svals, gray), kelo_preview_get_width(preview),
                     kelo_preview_get_height(preview), 3);
}

// The two colour swatch buttons: the plain buttons in the "Colors" frame.
std::vector<GtkWidget *> colour_buttons(GtkWidget *dialog) {
  // Order matters to callers, which take element 0 as the first colour and 1 as the second. Radio
  // buttons are GtkButtons by inheritance, hence the toggle filter. Without a Colors frame the
  // list is empty.
  std::vector<GtkWidget *> out;
  if (GtkWidget *frame = ui::find_frame(dialog, "Colors"))
    for (GtkWidget *b : ui::find_all(frame, GTK_TYPE_BUTTON))
      if (!GTK_IS_TOGGLE_BUTTON(b)) out.push_back(b);
  return out;
}

// A failed ASSERT in a helper returns from the helper alone; the calling step carries on.
// gtk_spin_button_set_value emits value-changed before returning, so the field can be checked
// straight away.
void set_spin(GtkWidget *dialog, const char *label, double value) {
  GtkWidget *spin = ui::find_labelled(dialog, label);
  ASSERT_NE(spin, nullptr) << label;
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin)) << label;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

void choose_colour(GtkWidget *button, const char *title, const guchar rgba[4]) {
  ui::click(button);
  // Lets the events pending after the click run before the chooser is looked up by title.
  ui::pump();
  GtkWidget *chooser = ui::toplevel_with_title(title);
  ASSERT_NE(chooser, nullptr) << title;
  // GdkRGBA counts 0..1, so a byte of 200 goes in as 200 / 255, about 0.784, and the tests expect
  // exactly 200 back.
  const GdkRGBA c = {rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &c);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
  ui::pump();
}

struct Result {
  gint32 status = -1;
  Pixels before, after;
  std::optional<std::vector<uint8_t>> stored;
  kelo_testing::Journal journal;
};

// An interactive run on a fresh host; step runs inside the dialog and must
// end it (OK, Cancel or closing).
Result interactive(int type, int width, int height, std::function<void(GtkWidget *)> step,
                   const SinusVals *last = nullptr) {
  ui::init_gtk();
  // svals is global and survives from the previous test. Last values go into the host's store
  // instead, so they can reach the dialog only by way of run.
  svals = sinus_default_vals;
  Result r;
  InProcessHost host(16);
  r.before = kelo_testing::make_pixels(type, width, height, 11);
  const gint32 drawable_id = host.add_image(r.before);
  host.set_foreground(kForeground[0], kForeground[1], kForeground[2]);
  host.set_background(kBackground[0], kBackground[1], kBackground[2]);
  if (last) host.set_last_values(SINUS_DATA_KEY, last, sizeof *last);
  host.attach();
  // Queued ahead of the run because run_proc does not return until the dialog ends; the step
  // executes from the dialog's own event loop.
  ui::when_idle([step] {
    GtkWidget *dialog = ui::toplevel_with_title("Sinus");
    if (dialog == nullptr) {
      ADD_FAILURE() << "no Sinus dialog";
      // With no dialog to close, the main loop has to be ended here or run_proc could hang.
      gtk_main_quit();
      return;
    }
    step(dialog);
    // A step that failed early leaves the dialog open: cancel it.
    if (GtkWidget *still = ui::toplevel_with_title("Sinus")) ui::click(ui::find_button(still, "Cancel"));
  });
  // Three records are enough for an interactive run; the parameters after the drawable are read in
  // non-interactive mode alone.
  KeloParam params[3];
  params[0].type = KELO_PDB_INT32;
  params[0].data.d_int32 = KELO_RUN_INTERACTIVE;
  params[1].type = KELO_PDB_IMAGE;
  params[1].data.d_image = host.image_of(drawable_id);
  params[2].type = KELO_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in_sinus", 3, params, &nret, &ret);
  if (ret) r.status = ret[0].data.d_status;
  host.detach();
  r.after = host.pixels(drawable_id);
  r.stored = host.stored(SINUS_DATA_KEY);
  r.journal = host.journal();
  return r;
}

// Walks through the controls in one dialog session. The steps accumulate, so their order matters:
// each has to alter the picture left by the one before. Choose here and Distorted are the defaults
// and can do so just because Black & White, Foreground & Background and Ideal come earlier.
TEST(SinusDialog, EveryControlWritesItsFieldAndRedraws) {
  struct Step {
    const char *what;
    std::function<void(GtkWidget *)> act;
    std::function<bool()> written;
  } steps[] = {
      {"X Scale", [](GtkWidget *d) { set_spin(d, "X Scale:", 3.5); },
       [] { return svals.xscale == 3.5; }},
      {"Y Scale", [](GtkWidget *d) { set_spin(d, "Y Scale:", 41.25); },
       [] { return svals.yscale == 41.25; }},
      {"Complexity", [](GtkWidget *d) { set_spin(d, "Complexity:", 2.5); },
       [] { return svals.complex == 2.5; }},
      {"Random Seed", [](GtkWidget *d) { set_spin(d, "Random Seed:", 1234); },
       [] { return svals.seed == 1234; }},
      {"Force Tiling", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Force Tiling?"), false); },
       [] { return svals.tiling == 0; }},
      {"Ideal", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Ideal"), true); },
       [] { return svals.perturb == 0; }},
      {"Black & White", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Black & White"), true); },
       [] { return svals.colors == 0; }},
      {"Foreground & Background",
       [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Foreground & Background"), true); },
       [] { return svals.colors == 1; }},
      {"Choose here", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Choose here:"), true); },
       [] { return svals.colors == 2; }},
      {"Bilinear", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Bilinear"), true); },
       [] { return svals.blend == 1; }},
      {"Sinusoidal", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Sinusoidal"), true); },
       [] { return svals.blend == 2; }},
      {"Exponent", [](GtkWidget *d) { set_spin(d, "Exponent:", -1.5); },
       [] { return svals.blend_power == -1.5; }},
      {"Distorted", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Distorted"), true); },
       [] { return svals.perturb == 1; }},
  };
  SinusVals final_vals{};
  const Result r = interactive(KELO_RGB_IMAGE, 40, 30, [&](GtkWidget *dialog) {
    GtkWidget *preview = preview_of(dialog);
    // A failed ASSERT leaves this lambda, not the test; interactive then cancels the dialog that
    // is still open.
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(kelo_preview_get_width(preview), 100);
    // The 40 x 30 drawable is enlarged: scale is 40 / 100 = 0.4, and 30 / 0.4 gives 75 rows.
    EXPECT_EQ(kelo_preview_get_height(preview), 75);
    EXPECT_EQ(preview_pixels(preview), expected_preview(preview, false)) << "first drawing";
    for (const Step &s : steps) {
      const std::vector<uint8_t> before = preview_pixels(preview);
      s.act(dialog);
      EXPECT_TRUE(s.written()) << s.what;
      const std::vector<uint8_t> now = preview_pixels(preview);
      // Both checks are needed: the first shows that the step redrew something, the second that
      // the new picture is right for all settings so far.
      EXPECT_NE(now, before) << s.what << ": preview not redrawn";
      EXPECT_EQ(now, expected_preview(preview, false)) << s.what;
    }
    final_vals = svals;
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  // The drawable needs a reference of its own size, since coordinates are divided by the area's
  // width and height; the preview pixels cannot be reused.
  EXPECT_EQ(r.after.data, ref::render(settings_of(final_vals, false), 40, 30, 3));
  ASSERT_TRUE(r.stored.has_value());
  ASSERT_EQ(r.stored->size(), sizeof(SinusVals));
  EXPECT_EQ(std::memcmp(r.stored->data(), &final_vals, sizeof final_vals), 0);
  EXPECT_EQ(r.journal.displays_flushed, 1);
  EXPECT_EQ(r.journal.stored, std::vector<std::string>{SINUS_DATA_KEY});
}

TEST(SinusDialog, DoPreviewOffFreezesThePreview) {
  interactive(KELO_RGB_IMAGE, 30, 30, [](GtkWidget *dialog) {
    GtkWidget *preview = preview_of(dialog);
    ASSERT_NE(preview, nullptr);
    const std::vector<uint8_t> shown = preview_pixels(preview);
    ui::set_active(ui::find_button(dialog, "Do Preview"), false);
    set_spin(dialog, "Complexity:", 4.0);
    EXPECT_EQ(svals.complex, 4.0);
    EXPECT_EQ(preview_pixels(preview), shown);
    ui::set_active(ui::find_button(dialog, "Do Preview"), true);
    // Switching the preview on again must draw at once with the value changed meanwhile, as no
    // other control is touched.
    EXPECT_EQ(preview_pixels(preview), expected_preview(preview, false));
    // Proves that the new complexity changes the picture, without which the frozen comparison
    // above would show nothing.
    EXPECT_NE(preview_pixels(preview), shown);
    ui::click(ui::find_button(dialog, "Cancel"));
  });
}

// The colour buttons edit all four bytes; the alpha scale follows the
// button, and the scale writes the alpha byte truncated.
TEST(SinusDialog, ColourButtonsAndAlphaScales) {
  const guchar first[4] = {10, 20, 30, 200}, second[4] = {250, 128, 3, 51};
  const Result r = interactive(KELO_RGBA_IMAGE, 20, 40, [&](GtkWidget *dialog) {
    GtkWidget *preview = preview_of(dialog);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(kelo_preview_get_width(preview), 50);
    EXPECT_EQ(kelo_preview_get_height(preview), 100);
    const std::vector<GtkWidget *> buttons = colour_buttons(dialog);
    ASSERT_EQ(buttons.size(), 2u);
    choose_colour(buttons[0], "First Color", first);
    EXPECT_EQ(std::vector<int>(svals.col1, svals.col1 + 4), std::vector<int>(first, first + 4));
    GtkWidget *alpha1 = ui::find_labelled(dialog, "First Color:");
    ASSERT_NE(alpha1, nullptr);
    EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(alpha1)), 200 / 255.0);
    EXPECT_EQ(preview_pixels(preview), expected_preview(preview, false));

    choose_colour(buttons[1], "Second Color", second);
    EXPECT_EQ(std::vector<int>(svals.col2, svals.col2 + 4), std::vector<int>(second, second + 4));
    // The preview has three bytes a pixel, so alpha goes unseen here; the four-byte render at the
    // end covers it.
    EXPECT_EQ(preview_pixels(preview), expected_preview(preview, false));

    set_spin(dialog, "Second Color:", 0.5);
    // 0.5 * 255 is 127.5, cut to 127; it replaces the 51 set through the chooser.
    EXPECT_EQ(svals.col2[3], 127);
    ui::click(ui::find_button(dialog, "OK"));
  });
  ASSERT_TRUE(r.stored.has_value());
  SinusVals stored;
  ASSERT_EQ(r.stored->size(), sizeof stored);
  std::memcpy(&stored, r.stored->data(), sizeof stored);
  EXPECT_EQ(std::vector<int>(stored.col1, stored.col1 + 4), std::vector<int>(first, first + 4));
  EXPECT_EQ(std::vector<int>(stored.col2, stored.col2 + 4), (std::vector<int>{250, 128, 3, 127}));
  EXPECT_EQ(r.after.data, ref::render(settings_of(stored, false), 20, 40, 4));
}

// A seed typed below the int32 range is stored saturated.
TEST(SinusDialog, SeedBelowTheInt32RangeSaturates) {
  const Result r = interactive(KELO_RGB_IMAGE, 16, 16, [](GtkWidget *dialog) {
    // A plain conversion to gint32 would be undefined for this value, since it lies below
    // -2147483648.
    set_spin(dialog, "Random Seed:", -5e9);
    EXPECT_EQ(svals.seed, INT_MIN);
    ui::click(ui::find_button(dialog, "OK"));
  });
  ASSERT_TRUE(r.stored.has_value());
  SinusVals stored;
  std::memcpy(&stored, r.stored->data(), sizeof stored);
  EXPECT_EQ(stored.seed, INT_MIN);
}

// Both ways of leaving count as a normal end: run returns before it renders or stores, and the
// status stays success. X Scale is changed first so that there is an edit to discard.
TEST(SinusDialog, CancelAndCloseChangeNothing) {
  for (bool close : {false, true}) {
    const Result r = interactive(KELO_RGB_IMAGE, 24, 24, [close](GtkWidget *dialog) {
      set_spin(dialog, "X Scale:", 7.0);
      if (close)
        ui::close_window(dialog);
      else
        ui::click(ui::find_button(dialog, "Cancel"));
    });
    EXPECT_EQ(r.status, KELO_PDB_SUCCESS) << close;
    EXPECT_EQ(r.after.data, r.before.data) << close;
    EXPECT_FALSE(r.stored.has_value()) << close;
    // No undo step means the rendering was not even begun, which equal pixels alone would not
    // show.
    EXPECT_EQ(r.journal.undo_steps, 0) << close;
  }
}

// Gray drawables: the preview goes from white, the drawable from black;
// the colour page has no colour controls.
TEST(SinusDialog, GrayDrawable) {
  const Result r = interactive(KELO_GRAYA_IMAGE, 40, 40, [](GtkWidget *dialog) {
    EXPECT_TRUE(colour_buttons(dialog).empty());
    EXPECT_EQ(ui::find_button(dialog, "Black & White"), nullptr);
    GtkWidget *preview = preview_of(dialog);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview_pixels(preview), expected_preview(preview, true));
    set_spin(dialog, "First Color:", 0.25);
    // 0.25 * 255 is 63.75, cut to 63.
    EXPECT_EQ(svals.col1[3], 63);
    ui::click(ui::find_button(dialog, "OK"));
  });
  // The run starts from the defaults and has no last values, so this alpha is the single
  // difference.
  SinusVals v = sinus_default_vals;
  v.col1[3] = 63;
  EXPECT_EQ(r.after.data, ref::render(settings_of(v, true), 40, 40, 2));
}

// The dialog opens on the stored values and OK without changes renders them.
TEST(SinusDialog, OpensOnTheLastValues) {
  // The three fields differ from the defaults that interactive puts in svals, so they can appear
  // in the dialog only if run loaded the record from the store.
  SinusVals last = sinus_default_vals;
  last.xscale = 2.5;
  last.seed = 99;
  last.blend = SINUS_BLEND_BILINEAR;
  const Result r = interactive(
      KELO_RGB_IMAGE, 32, 16,
      [](GtkWidget *dialog) {
        EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(ui::find_labelled(dialog, "X Scale:"))), 2.5);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(dialog, "Bilinear"))));
        ui::click(ui::find_button(dialog, "OK"));
      },
      &last);
  EXPECT_EQ(r.after.data, ref::render(settings_of(last, false), 32, 16, 3));
}

}  // namespace

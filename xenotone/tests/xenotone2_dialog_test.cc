// The "Xenotone2" dialog under a display: the model radios, channel checks
// and wave sliders edit wvals and redraw the preview, OK filters and stores,
// Cancel and closing do neither, and the about box exists once.
#include <gtest/gtest.h>

#include "about.h"
#include "dialog_support.h"
#include "logo.h"
#include "run_support.h"
#include "xenotone2.h"

namespace {

using namespace xenotone_test;

// Runs one pixel through the colour map's transform, which works on gint16 values through
// pointers; hence the copies out of the bytes and back. Bytes after the third, such as alpha, are
// not touched.
void map_with(const Xenotone2Values &v, uint8_t *px) {
  gint16 r = px[0], g = px[1], b = px[2];
  transform(&r, &g, &b, v);
  px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
}

class Xenotone2Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "dialog tests need DISPLAY (run them under xvfb-run)";
    ui::init_gtk();
    // wvals is a global that the dialog edits in place, so values left by one test would otherwise
    // leak into the next.
    wvals = Xenotone2Values{};
  }

  // Compares the preview on screen with one computed from the current wvals. The rectangle is
  // given by its corners, with x2 and y2 just outside it, unlike the x, y, width, height form used
  // for selections.
  static ::testing::AssertionResult preview_is_current(const Pixels &input, int x1, int y1,
                                                       int x2, int y2) {
    // Pending GTK events are handled first, so that a redraw still in the queue has happened
    // before the preview is read.
    ui::pump();
    Xenotone2Values v = wvals;
    return same_pixels(
        expected_preview(input, x1, y1, x2, y2, [&v](uint8_t *px) { map_with(v, px); }),
        shown_preview(wint.preview));
  }

  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 64, 48, 12);
};

TEST_F(Xenotone2Dialog, ControlsEditTheRecordAndRedrawThePreview) {
  InProcessHost host(16);
  int32_t d = host.add_image(input);
  // The selection is 50 wide and 30 high from (4, 10), so the preview checks below use the corners
  // (4, 10) and (54, 40).
  host.set_selection(host.image_of(d), 4, 10, 50, 30);
  gint32 status = run_dialog(host, d, "Xenotone2", [this](GtkWidget *dialog) {
    EXPECT_TRUE(preview_is_current(input, 4, 10, 54, 40)) << "defaults";
    struct {
      const char *label;
      // The list visits HSL, RGB and HSL again, which tries the switch in both directions and
      // leaves HSL set for the rest of the test.
      gint32 model;
    } models[] = {{"HSL Color Model", 1}, {"RGB Color Model", 0}, {"HSL Color Model", 1}};
    for (const auto &m : models) {
      GtkWidget *b = need(button_in(dialog, "Mode", m.label), m.label, dialog);
      if (b == nullptr) return;
      ui::set_active(b, true);
      EXPECT_EQ(wvals.colormodel, m.model) << m.label;
      EXPECT_TRUE(preview_is_current(input, 4, 10, 54, 40)) << m.label;
    }
    struct {
      const char *label;
      // The pointers lead straight into the global record, so each check sees what the dialog's
      // callbacks wrote there.
      gint32 *field;
    } checks[] = {{"Modify Red/Hue Channel", &wvals.redmode},
                  {"Modify Green/Saturation Channel", &wvals.greenmode},
                  {"Modify Blue/Luminance Channel", &wvals.bluemode}};
    for (const auto &c : checks)
      for (bool on : {false, true, false}) {
        GtkWidget *b = need(button_in(dialog, "Mode", c.label), c.label, dialog);
        if (b == nullptr) return;
        // Off, on, off gives a change in both directions and leaves the channel off, which is why
        // two channels are switched on again before the sliders.
        ui::set_active(b, on);
        EXPECT_EQ(*c.field, on ? 1 : 0) << c.label;
        EXPECT_TRUE(preview_is_current(input, 4, 10, 54, 40)) << c.label << " " << on;
      }
    // Hue and lightness on again for the sliders to matter.
    ui::set_active(button_in(dialog, "Mode", "Modify Red/Hue Channel"), true);
    // Green/saturation stays off on purpose: its sliders must still update the record although
    // they cannot affect the picture, and final_values expects greenmode 0.
    ui::set_active(button_in(dialog, "Mode", "Modify Blue/Luminance Channel"), true);
    struct {
      const char *label;
      gdouble *field;
      double value, want;
    } sliders[] = {
        {"R/H-Frequency:", &wvals.redfrequency, 2.5, 2.5},
        {"R/H-Phaseshift:", &wvals.redangle, 45, 45},
        {"G/S-Frequency:", &wvals.greenfrequency, 0.3, 0.3},
        {"G/S-Phaseshift:", &wvals.greenangle, 400, 360},  // beyond the range
        {"B/L-Frequency:", &wvals.bluefrequency, 4.75, 4.75},
        {"B/L-Phaseshift:", &wvals.blueangle, 90, 90},
    };
    for (const auto &s : sliders) {
      GtkWidget *spin = need(ui::find_labelled(dialog, s.label), s.label, dialog);
      if (spin == nullptr) return;
      // GTK clamps a spin button's value to the range of its adjustment, so the 400 set for
      // G/S-Phaseshift arrives in the record as 360.
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), s.value);
      EXPECT_DOUBLE_EQ(*s.field, s.want) << s.label;
      EXPECT_TRUE(preview_is_current(input, 4, 10, 54, 40)) << s.label;
    }
    GtkWidget *ok = need(ui::find_button(dialog, "OK"), "OK", dialog);
    if (ok != nullptr) ui::click(ok);
  });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  // The sum of all edits above, in the record's order: frequency and angle for red, green and
  // blue, then the model, then the three modes.
  Xenotone2Values final_values{2.5, 45, 0.3, 360, 4.75, 90, 1, 1, 0, 1};
  EXPECT_TRUE(same_pixels(
      expected_image(input, {4, 10, 50, 30}, [&](uint8_t *px) { map_with(final_values, px); }),
      host.pixels(d)));
  EXPECT_EQ(host.stored(XENOTONE2_DATA_KEY), record_bytes(final_values));
  kelo_testing::Journal j = host.journal();
  EXPECT_EQ(j.stored, std::vector<std::string>{XENOTONE2_DATA_KEY});
  // However many times the preview was redrawn, the image itself was changed once, by OK.
  EXPECT_EQ(j.undo_steps, 1);
  EXPECT_GE(j.displays_flushed, 1);
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Xenotone2: Transforming..."});
}

TEST_F(Xenotone2Dialog, OpensWithTheStoredValuesTooltipsAndHelp) {
  InProcessHost host;
  int32_t d = host.add_image(input);
  // Differs from the defaults in every slider, in the model and in two modes, so a control that
  // ignored the stored record would show the wrong state.
  Xenotone2Values stored_values{0.5, 30, 1.5, 60, 2.5, 90, 1, 0, 1, 0};
  host.set_last_values(XENOTONE2_DATA_KEY, &stored_values, sizeof stored_values);
  gint32 status = run_dialog(host, d, "Xenotone2", [this](GtkWidget *dialog) {
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(dialog)), "xenotone2");
    struct {
      const char *label;
      bool active;
      const char *tip;
    } buttons[] = {
        {"HSL Color Model", true, nullptr},
        {"RGB Color Model", false, nullptr},
        {"Modify Red/Hue Channel", false, "Use function for red/hue component"},
        {"Modify Green/Saturation Channel", true, "Use function for green/saturation component"},
        {"Modify Blue/Luminance Channel", false, "Use function for blue/luminance component"},
    };
    for (const auto &b : buttons) {
      GtkWidget *w = need(button_in(dialog, "Mode", b.label), b.label, dialog);
      if (w == nullptr) return;
      EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)), b.active) << b.label;
      // The radios are listed without a tip, and for them only the active state is checked.
      if (b.tip != nullptr) {
        gchar *tip = gtk_widget_get_tooltip_text(w);
        EXPECT_STREQ(tip, b.tip);
        // gtk_widget_get_tooltip_text returns a newly allocated string that the caller must free.
        // EXPECT_STREQ does not return on failure, so the free is reached either way.
        g_free(tip);
      }
    }
    struct {
      const char *label;
      double value;
      const char *tip;
    } sliders[] = {{"R/H-Frequency:", 0.5, "Change frequency of the red/hue channel"},
                   {"R/H-Phaseshift:", 30, "Change angle of the red/hue channel"},
                   {"G/S-Frequency:", 1.5, "Change frequency of the green/saturation channel"},
                   {"G/S-Phaseshift:", 60, "Change angle of the green/saturation channel"},
                   {"B/L-Frequency:", 2.5, "Change frequency of the blue/luminance channel"},
                   {"B/L-Phaseshift:", 90, "Change angle of the blue/luminance channel"}};
    for (const auto &s : sliders) {
      GtkWidget *spin = need(ui::find_labelled(dialog, s.label), s.label, dialog);
      if (spin == nullptr) return;
      EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), s.value) << s.label;
      gchar *tip = gtk_widget_get_tooltip_text(spin);
      EXPECT_STREQ(tip, s.tip);
      g_free(tip);
    }
    // No selection was set, so the preview covers the whole 64 x 48 image.
    EXPECT_TRUE(preview_is_current(input, 0, 0, 64, 48));
    ui::press_key(dialog, GDK_KEY_F1);
    // Closing the window counts as a normal end of the run: the status below is success, while the
    // pixels, the stored record and the undo count stay as they were.
    ui::close_window(dialog);
  });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.pixels(d).data, input.data);
  EXPECT_EQ(host.stored(XENOTONE2_DATA_KEY), record_bytes(stored_values));
  EXPECT_EQ(host.journal().help, std::vector<std::string>{"filters/xenotone2.html"});
  EXPECT_EQ(host.journal().undo_steps, 0);
}

TEST_F(Xenotone2Dialog, CancelStoresNothingAndReturnPressesOk) {
  {
    // This host lives in a block of its own, so the second half starts with a fresh one and an
    // empty store.
    InProcessHost host;
    int32_t d = host.add_image(input);
    run_dialog(host, d, "Xenotone2", [](GtkWidget *dialog) {
      // A change is made before Cancel, so there is something that could wrongly be applied or
      // stored.
      ui::set_active(button_in(dialog, "Mode", "HSL Color Model"), true);
      if (GtkWidget *b = need(ui::find_button(dialog, "Cancel"), "Cancel", dialog)) ui::click(b);
    });
    EXPECT_EQ(host.pixels(d).data, input.data);
    EXPECT_FALSE(host.stored(XENOTONE2_DATA_KEY));
  }
  wvals = Xenotone2Values{};  // a new plug-in process starts from the defaults
  InProcessHost host;
  int32_t d = host.add_image(input);
  // Return is sent to the dialog without touching a control, so it must trigger OK with the
  // default values.
  run_dialog(host, d, "Xenotone2", [](GtkWidget *dialog) { ui::press_key(dialog, GDK_KEY_Return); });
  EXPECT_TRUE(same_pixels(expected_image(input, {0, 0, 64, 48},
                                         [](uint8_t *px) { map_with(Xenotone2Values{}, px); }),
                          host.pixels(d)));
  EXPECT_EQ(host.stored(XENOTONE2_DATA_KEY), record_bytes(Xenotone2Values{}));
}

TEST_F(Xenotone2Dialog, AboutBoxOpensOnceAndIsRaisedAgain) {
  InProcessHost host;
  int32_t d = host.add_image(input);
  run_dialog(host, d, "Xenotone2", [](GtkWidget *dialog) {
    GtkWidget *about = need(ui::find_button(dialog, "About"), "About", dialog);
    if (about == nullptr) return;
    ui::click(about);
    // The second click comes while the box is already open and must bring back that box, not
    // create another; the count over all toplevels checks this.
    ui::click(about);
    ui::pump();
    int count = 0;
    for (GtkWidget *w : ui::toplevels())
      count += g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), "About Xenotone2") == 0;
    EXPECT_EQ(count, 1);
    GtkWidget *box = need(ui::toplevel_with_title("About Xenotone2"), "About Xenotone2", dialog);
    if (box == nullptr) return;
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(box)), "xenotone2");
    std::vector<GtkWidget *> previews = ui::find_all(box, GTK_TYPE_DRAWING_AREA);
    ASSERT_EQ(previews.size(), 1u);
    Logo logo = make_logo("XENOTONE2");
    guchar rgb[3];
    kelo_preview_get_pixel(previews[0], 100, 36, rgb);
    // Pixel (100, 36) is at index 36 * 200 + 100 = 7300 of the logo. The byte there is a palette
    // index, and three times that index is where its RGB entry starts.
    EXPECT_TRUE(std::equal(rgb, rgb + 3, &logo.palette_data[3 * logo.header_data[36 * 200 + 100]]));
    ui::press_key(box, GDK_KEY_F1);
    if (GtkWidget *ok = need(ui::find_button(box, "OK"), "about OK", dialog)) ui::click(ok);
    ui::pump();
    // OK only hides the box. The next click shows the same widget again, as the comparison with
    // logodlg confirms.
    EXPECT_FALSE(gtk_widget_get_visible(box));
    ui::click(about);
    ui::pump();
    EXPECT_TRUE(gtk_widget_get_visible(box));
    EXPECT_EQ(logodlg, box);
    ui::close_window(dialog);
  });
  // Once the dialog has ended, the box is gone and the global pointer is cleared, so a later
  // dialog cannot pick up a dead widget.
  EXPECT_EQ(logodlg, nullptr);
  EXPECT_EQ(ui::toplevel_with_title("About Xenotone2"), nullptr);
  EXPECT_EQ(host.journal().help, std::vector<std::string>{"filters/xenotone2.html"});
}

}  // namespace

// The "Xenotone" dialog under a display: its radios and sliders edit wvals
// and redraw the preview, OK filters and stores, Cancel and closing do
// neither, and the about box exists once.
#include <gtest/gtest.h>

#include "about.h"
#include "dialog_support.h"
#include "logo.h"
#include "run_support.h"
#include "xenotone.h"

namespace {

using namespace xenotone_test;

// The colour map's own per-pixel transform with the current wvals.
void map_with(const XenotoneValues &v, uint8_t *px) {
  // The transform works on gint16 values, so the bytes are widened first. The casts back keep the
  // low byte of each result.
  gint16 r = px[0], g = px[1], b = px[2];
  transform(&r, &g, &b, v);
  px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
}

// The dialog edits the global wvals while it runs. The tests therefore do their checks inside the
// callback given to run_dialog, while the widgets exist, and check the image, store and journal of
// the host after it returns.
class XenotoneDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so without a display GTK is not initialised and the test body
    // does not run.
    if (!have_display()) GTEST_SKIP() << "dialog tests need DISPLAY (run them under xvfb-run)";
    ui::init_gtk();
    // wvals is a global that outlives a test. Without this reset the values left by one test would
    // be the starting values of the next.
    wvals = XenotoneValues{};
  }

  // The preview shows the selection (x1, y1)-(x2, y2) through the current wvals.
  static ::testing::AssertionResult preview_is_current(const Pixels &input, int x1, int y1,
                                                       int x2, int y2) {
    ui::pump();
    // wvals is read at each call, so the same check serves after every edit: the expected preview
    // is computed from whatever the control has just written.
    XenotoneValues v = wvals;
    return same_pixels(
        expected_preview(input, x1, y1, x2, y2, [&v](uint8_t *px) { map_with(v, px); }),
        shown_preview(wint.preview));
  }

  Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 70, 50, 8);
};

// The callback edits the open dialog step by step and ends with OK. The checks after run_dialog
// then hold the filtered image and the stored record to the last value given to each control.
TEST_F(XenotoneDialog, ControlsEditTheRecordAndRedrawThePreview) {
  InProcessHost host(16);
  int32_t d = host.add_image(input);
  // The selection is given as x, y, width and height, while preview_is_current takes two corners:
  // 9 + 45 = 54 and 6 + 33 = 39.
  host.set_selection(host.image_of(d), 9, 6, 45, 33);
  gint32 status = run_dialog(host, d, "Xenotone", [this](GtkWidget *dialog) {
    EXPECT_TRUE(preview_is_current(input, 9, 6, 54, 39)) << "defaults";
    // The pointers lead into the global record itself, so a check through them sees what the
    // dialog wrote without going through the widgets.
    struct {
      const char *frame;
      gint32 *field;
    } channels[] = {{"Red", &wvals.redmode}, {"Green", &wvals.greenmode},
                    {"Blue", &wvals.bluemode}};
    // The order matters twice. None comes first because red starts as cosine and green and blue as
    // sine, so each click is a real change. Cosine comes last, which leaves mode 1 in all three
    // channels for final_values below.
    struct {
      const char *label;
      gint32 mode;
    } modes[] = {{"None", 2}, {"Sine", 0}, {"Cosine", 1}};
    for (const auto &ch : channels)
      for (const auto &m : modes) {
        GtkWidget *b = need(button_in(dialog, ch.frame, m.label), m.label, dialog);
        // This leaves the callback only. The checks after run_dialog still run.
        if (b == nullptr) return;
        ui::set_active(b, true);
        EXPECT_EQ(*ch.field, m.mode) << ch.frame << " " << m.label;
        EXPECT_TRUE(preview_is_current(input, 9, 6, 54, 39)) << ch.frame << " " << m.label;
      }
    // Red appears twice, and its second row decides the final stretch: 77 is replaced by 200,
    // which ends as 128.
    struct {
      const char *label;
      gdouble *field;
      double value;
    } sliders[] = {{"Red:", &wvals.redstretch, 77},
                   {"Green:", &wvals.greenstretch, 3.5},
                   {"Blue:", &wvals.bluestretch, 127.9},
                   {"Red:", &wvals.redstretch, 200}};  // beyond the range: 128
    for (const auto &s : sliders) {
      GtkWidget *spin = need(ui::find_labelled(dialog, s.label), s.label, dialog);
      if (spin == nullptr) return;
      // GTK clamps the value to the range of the spin button, so 200 is not refused but becomes
      // the upper limit.
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), s.value);
      // Fractions must reach the record unrounded: 3.5 and 127.9 are expected as they are, and
      // only 200 is changed by the minimum.
      EXPECT_DOUBLE_EQ(*s.field, std::min(s.value, 128.0)) << s.label;
      EXPECT_TRUE(preview_is_current(input, 9, 6, 54, 39)) << s.label;
    }
    GtkWidget *ok = need(ui::find_button(dialog, "OK"), "OK", dialog);
    if (ok != nullptr) ui::click(ok);
  });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  // Stretches come first, then modes, each in the order red, green, blue.
  XenotoneValues final_values{128, 3.5, 127.9, 1, 1, 1};
  Pixels want = expected_image(input, {9, 6, 45, 33},
                               [&](uint8_t *px) { map_with(final_values, px); });
  EXPECT_TRUE(same_pixels(want, host.pixels(d)));
  // 127.9 acts as 127.
  XenotoneValues as_127{128, 3.5, 127, 1, 1, 1};
  // Both sides are computed images, so this checks the transform and not the dialog: the fraction
  // of the blue stretch must make no difference to a pixel.
  EXPECT_TRUE(same_pixels(
      expected_image(input, {9, 6, 45, 33}, [&](uint8_t *px) { map_with(as_127, px); }), want));
  // The record is compared byte for byte and must hold 127.9, although the filter treats it as
  // 127. Truncation belongs to the transform, not to the dialog or the store.
  EXPECT_EQ(host.stored(XENOTONE_DATA_KEY), record_bytes(final_values));
  kelo_testing::Journal j = host.journal();
  EXPECT_EQ(j.stored, std::vector<std::string>{XENOTONE_DATA_KEY});
  // The preview was redrawn after every edit, yet the image itself is changed once, after OK.
  EXPECT_EQ(j.undo_steps, 1);
  EXPECT_GE(j.displays_flushed, 1);
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Xenotone: Transforming..."});
}

TEST_F(XenotoneDialog, OpensWithTheStoredValuesTooltipsAndHelp) {
  InProcessHost host;
  int32_t d = host.add_image(input);
  // Red and green differ from the defaults in both stretch and mode (128 with cosine for red, 128
  // with sine for green), so a dialog that ignored the store would fail below.
  XenotoneValues stored_values{10, 20.5, 128, 2, 1, 0};
  host.set_last_values(XENOTONE_DATA_KEY, &stored_values, sizeof stored_values);
  gint32 status = run_dialog(host, d, "Xenotone", [this](GtkWidget *dialog) {
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(dialog)), "xenotone");
    struct {
      const char *frame, *label;
      bool active;
      const char *tip;
    } radios[] = {
        {"Red", "None", true, "Red channel: use linear mapping instead of any trigonometrical function"},
        {"Red", "Sine", false, "Use sine-function for red component."},
        {"Red", "Cosine", false, "Use cosine-function for red component."},
        {"Green", "Cosine", true, "Use cosine-function for green component."},
        {"Green", "Sine", false, "Use sine-function for green component."},
        {"Green", "None", false, "Green channel: use linear mapping instead of any trigonometrical function"},
        {"Blue", "Sine", true, "Use sine-function for blue component."},
        {"Blue", "Cosine", false, "Use cosine-function for blue component."},
        {"Blue", "None", false, "Blue channel: use linear mapping instead of any trigonometrical function"},
    };
    for (const auto &r : radios) {
      GtkWidget *b = need(button_in(dialog, r.frame, r.label), r.label, dialog);
      if (b == nullptr) return;
      // The inactive buttons are checked as well, so each frame must have exactly one active
      // radio.
      EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)), r.active) << r.frame << r.label;
      // GTK returns a newly allocated string that the caller frees. EXPECT_STREQ does not leave
      // the function on failure, so g_free is still reached.
      gchar *tip = gtk_widget_get_tooltip_text(b);
      EXPECT_STREQ(tip, r.tip);
      g_free(tip);
    }
    struct {
      const char *label;
      double value;
      const char *tip;
    } sliders[] = {{"Red:", 10, "Change intensity of the red channel"},
                   {"Green:", 20.5, "Change intensity of the green channel"},
                   {"Blue:", 128, "Change intensity of the blue channel"}};
    for (const auto &s : sliders) {
      GtkWidget *spin = need(ui::find_labelled(dialog, s.label), s.label, dialog);
      if (spin == nullptr) return;
      EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), s.value);
      gchar *tip = gtk_widget_get_tooltip_text(spin);
      EXPECT_STREQ(tip, s.tip);
      g_free(tip);
    }
    // No selection was set, so the preview covers the whole 70 x 50 input.
    EXPECT_TRUE(preview_is_current(input, 0, 0, 70, 50));
    ui::press_key(dialog, GDK_KEY_F1);
    GtkWidget *cancel = need(ui::find_button(dialog, "Cancel"), "Cancel", dialog);
    if (cancel != nullptr) ui::click(cancel);
  });
  // Cancelling is not an error: run sets the success status before the dialog opens and returns
  // without changing it.
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.pixels(d).data, input.data);
  EXPECT_EQ(host.stored(XENOTONE_DATA_KEY), record_bytes(stored_values)) << "cancel stores nothing";
  EXPECT_EQ(host.journal().help, std::vector<std::string>{"filters/xenotone.html"});
}

TEST_F(XenotoneDialog, CancelAndClosingDoNothing) {
  const std::vector<std::pair<const char *, std::function<void(GtkWidget *)>>> ways = {
      {"Cancel",
       [](GtkWidget *d) {
         if (GtkWidget *b = need(ui::find_button(d, "Cancel"), "Cancel", d)) ui::click(b);
       }},
      {"close", [](GtkWidget *d) { ui::close_window(d); }},
      {"Escape", [](GtkWidget *d) { ui::press_key(d, GDK_KEY_Escape); }},
  };
  for (const auto &[name, end] : ways) {
    SCOPED_TRACE(name);
    InProcessHost host;
    int32_t d = host.add_image(input);
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // by name.
    gint32 status = run_dialog(host, d, "Xenotone", [end = end](GtkWidget *dialog) {
      // With green set to None the record differs from its defaults when the dialog ends, and
      // still nothing may reach the image or the store.
      if (GtkWidget *b = need(button_in(dialog, "Green", "None"), "None", dialog)) {
        ui::set_active(b, true);
        end(dialog);
      }
    });
    EXPECT_EQ(status, KELO_PDB_SUCCESS);
    EXPECT_EQ(host.pixels(d).data, input.data);
    EXPECT_FALSE(host.stored(XENOTONE_DATA_KEY));
    EXPECT_EQ(host.journal().undo_steps, 0);
    EXPECT_TRUE(host.journal().progress_texts.empty());
  }
}

// The preview is never less than 2 x 2 and shows the selection's corners.
TEST_F(XenotoneDialog, PreviewSizeFollowsTheSelection) {
  // The longer side is reduced to 128 and the other in proportion, rounded down: for 300 x 100,
  // 100 * 128 / 300 = 42.7 gives 42. For 2 x 130 the width would be 2 * 128 / 130 = 1.97, so 1,
  // and is raised to 2.
  struct Case {
    int x, y, w, h, pw, ph;
  } cases[] = {{7, 3, 300, 100, 128, 42}, {11, 9, 1, 1, 2, 2}, {0, 0, 2, 130, 2, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    InProcessHost host(32);
    // The fixture's 70 x 50 input is too small here: the selections reach column 307 and row 130.
    Pixels big = kelo_testing::make_pixels(KELO_RGB_IMAGE, 320, 140, 2);
    int32_t d = host.add_image(big);
    host.set_selection(host.image_of(d), c.x, c.y, c.w, c.h);
    run_dialog(host, d, "Xenotone", [&](GtkWidget *dialog) {
      EXPECT_EQ(kelo_preview_get_width(wint.preview), c.pw);
      EXPECT_EQ(kelo_preview_get_height(wint.preview), c.ph);
      EXPECT_TRUE(preview_is_current(big, c.x, c.y, c.x + c.w, c.y + c.h));
      if (c.w == 1) {  // all four samples are the one pixel
        Pixels shown = shown_preview(wint.preview);
        for (int i = 0; i < 4; i++)
          EXPECT_TRUE(std::equal(shown.data.begin() + 3 * i, shown.data.begin() + 3 * i + 3,
                                 shown.data.begin()));
      }
      ui::close_window(dialog);
    });
  }
}

// The steps build on each other: open, ask again, hide with OK, show, hide by closing, show, then
// end the main dialog. Throughout, logodlg must stay the same widget.
TEST_F(XenotoneDialog, AboutBoxOpensOnceAndIsRaisedAgain) {
  InProcessHost host;
  int32_t d = host.add_image(input);
  run_dialog(host, d, "Xenotone", [](GtkWidget *dialog) {
    GtkWidget *about = need(ui::find_button(dialog, "About"), "About", dialog);
    if (about == nullptr) return;
    ui::click(about);
    ui::pump();
    GtkWidget *box = need(ui::toplevel_with_title("About Xenotone"), "About Xenotone", dialog);
    if (box == nullptr) return;
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(box)), "xenotone");
    // The logo, drawn through its palette.
    std::vector<GtkWidget *> previews = ui::find_all(box, GTK_TYPE_DRAWING_AREA);
    // A failed ASSERT_EQ returns from the lambda, so previews[0] is not read from an empty list.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(kelo_preview_get_width(previews[0]), logo_width);
    EXPECT_EQ(kelo_preview_get_height(previews[0]), logo_height);
    Logo logo = make_logo("XENOTONE");
    for (auto [x, y] : {std::pair{0, 0}, {100, 36}, {199, 71}, {57, 20}}) {
      guchar rgb[3];
      kelo_preview_get_pixel(previews[0], x, y, rgb);
      // header_data holds one palette index per pixel, row by row, and palette_data three bytes
      // per entry. An index of 5 stands for the bytes 15 to 17.
      const guint8 *want = &logo.palette_data[3 * logo.header_data[y * logo_width + x]];
      EXPECT_TRUE(std::equal(rgb, rgb + 3, want)) << x << "," << y;
    }

    ui::click(about);  // asked again: the same box
    ui::pump();
    int count = 0;
    for (GtkWidget *w : ui::toplevels())
      count += g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), "About Xenotone") == 0;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(logodlg, box);

    GtkWidget *ok = need(ui::find_button(box, "OK"), "about OK", dialog);
    if (ok == nullptr) return;
    ui::click(ok);  // hides it
    ui::pump();
    // The box is hidden and not destroyed, so the pointer may still be used here and below.
    EXPECT_FALSE(gtk_widget_get_visible(box));
    ui::click(about);  // shown again
    ui::pump();
    EXPECT_TRUE(gtk_widget_get_visible(box));
    EXPECT_EQ(logodlg, box);
    ui::close_window(box);  // closing hides it too
    ui::pump();
    EXPECT_EQ(logodlg, box);
    EXPECT_FALSE(gtk_widget_get_visible(box));
    // The box is left open on purpose, so that ending the dialog has to take a visible box down
    // with it.
    ui::click(about);
    ui::pump();
    if (GtkWidget *cancel = need(ui::find_button(dialog, "Cancel"), "Cancel", dialog))
      ui::click(cancel);
  });
  // The about box ends with the dialog.
  EXPECT_EQ(logodlg, nullptr);
  // From here on box may point to a destroyed widget, so the box is looked up by its title
  // instead.
  EXPECT_EQ(ui::toplevel_with_title("About Xenotone"), nullptr);
  EXPECT_EQ(the_tile, nullptr);
}

}  // namespace

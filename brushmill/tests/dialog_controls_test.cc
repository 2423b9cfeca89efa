// The main window's controls against pcvals: each slider and check box
// through storevals with its range and digits, restorevals showing a whole
// record, the radio choices writing their fields, the background rule on
// drawables without alpha, and the solid colour's picker.
#include <cstring>

#include "about.h"
#include "dialog_support.h"
#include "logo.h"
#include "pages.h"

namespace {

using namespace brushmill_test;

// One row describes one slider. Of dfield and ifield one is set and the other is null, because a
// pointer to member has a type and the record mixes double and gint fields. The pointers name a
// field, not an object, so the rows can be constant while pcvals changes.
struct SliderCase {
  const char *tab, *label;
  double brushmill_vals_t::*dfield;  // or
  gint brushmill_vals_t::*ifield;
  // The lowest and highest values storevals may deliver, which is what the test compares after
  // pushing the slider past either end.
  double lower, upper;
  int digits;
  bool shows_value;
};

// Looks at dfield first and falls back to ifield, so a row with both null must not be added. The
// gint is widened to double to let one comparison serve both kinds of row.
double field_of(const SliderCase &c) {
  return c.dfield != nullptr ? pcvals.*c.dfield : (double)(pcvals.*c.ifield);
}

// The tab is part of the key: "Relief:" stands on both the Paper and the Brush page, bound to
// different fields. The gint rows show 0 digits. "Gamma:" is the one slider that hides its number.
const SliderCase kSliders[] = {
    {"Paper", "Scale:", &brushmill_vals_t::paperscale, nullptr, 3, 150, 2, true},
    {"Paper", "Relief:", &brushmill_vals_t::paperrelief, nullptr, 0, 100, 2, true},
    {"Brush", "Gamma:", &brushmill_vals_t::brushgamma, nullptr, 0.5, 2.0, 2, false},
    {"Brush", "Aspect ratio:", &brushmill_vals_t::brushaspect, nullptr, -1, 1, 2, true},
    {"Brush", "Relief:", &brushmill_vals_t::brushrelief, nullptr, 0, 100, 2, true},
    {"Orientation", "Directions:", nullptr, &brushmill_vals_t::orientnum, 1, 30, 0, true},
    {"Orientation", "Start angle:", &brushmill_vals_t::orientfirst, nullptr, 0, 360, 2, true},
    {"Orientation", "Angle span:", &brushmill_vals_t::orientlast, nullptr, 0, 360, 2, true},
    {"Size", "Sizes:", nullptr, &brushmill_vals_t::sizenum, 1, 30, 0, true},
    {"Size", "Min size:", &brushmill_vals_t::sizefirst, nullptr, 0, 360, 2, true},
    {"Size", "Max size:", &brushmill_vals_t::sizelast, nullptr, 0, 360, 2, true},
    {"Placement", "Stroke density:", &brushmill_vals_t::brushdensity, nullptr, 1, 50, 2, true},
    {"Color", "Color noise:", &brushmill_vals_t::colornoise, nullptr, 0, 100, 1, true},
    {"General", "Edge darken:", &brushmill_vals_t::generaldarkedge, nullptr, 0, 1, 2, true},
    {"General", "Shadow depth:", nullptr, &brushmill_vals_t::generalshadowdepth, 0, 99, 0, true},
    {"General", "Shadow blur:", nullptr, &brushmill_vals_t::generalshadowblur, 0, 99, 0, true},
    {"General", "Deviation threshold:", &brushmill_vals_t::devthresh, nullptr, 0, 1, 2, true},
};

// The field is a gint used as a flag, and the test expects exactly 1 or 0 in it, not just zero or
// non-zero.
struct CheckCase {
  const char *tab, *label;
  gint brushmill_vals_t::*field;
};

const CheckCase kChecks[] = {
    {"Paper", "Invert", &brushmill_vals_t::paperinvert},
    {"Paper", "Overlay", &brushmill_vals_t::paperoverlay},
    {"Placement", "Centerize", &brushmill_vals_t::placecenter},
    {"General", "Paint edges", &brushmill_vals_t::generalpaintedges},
    {"General", "Tileable", &brushmill_vals_t::generaltileable},
    {"General", "Drop Shadow", &brushmill_vals_t::generaldropshadow},
};

// The display check sits in SetUp, so it comes before the test body opens any window. The host is
// a member, which gives each test a fresh one with its own images.
class DialogControls : public ::testing::Test {
 protected:
  void SetUp() override { BRUSHMILL_NEEDS_DISPLAY(); }
  InProcessHost host;
};

TEST_F(DialogControls, SlidersWriteTheirFieldsWithinTheirRanges) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  // The lambda works on the open window and finishes with cancel. An ASSERT_ that fails inside it
  // returns from the lambda, not from the test.
  run_dialog(host, drawable, [](GtkWidget *window) {
    // The stored defaults are what the sliders start at.
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "General"), "Shadow depth:")), 10);
    EXPECT_EQ(gtk_adjustment_get_value(slider(page(window, "General"), "Shadow blur:")), 4);
    for (const SliderCase &c : kSliders) {
      // Puts tab and label into a failure message; the label alone would not tell the two
      // "Relief:" rows apart.
      SCOPED_TRACE(std::string(c.tab) + " " + c.label);
      GtkWidget *scale = ui::find_labelled(page(window, c.tab), c.label);
      // The null test comes first and the check is an ASSERT_, since the lines below use the
      // widget as a GtkScale.
      ASSERT_TRUE(scale != nullptr && GTK_IS_SCALE(scale));
      EXPECT_EQ(gtk_scale_get_digits(GTK_SCALE(scale)), c.digits);
      EXPECT_EQ(gtk_scale_get_draw_value(GTK_SCALE(scale)), c.shows_value);
      GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(scale));
      // One page below the upper bound is as far as the slider goes.
      gtk_adjustment_set_value(adj, c.upper + 5);
      // Moving the adjustment changes the widget; storevals is what copies it into pcvals, so it
      // has to run before the field is read. For "Sizes:" the request is 30 + 5 = 35 and the field
      // must hold 30.
      storevals();
      EXPECT_DOUBLE_EQ(field_of(c), c.upper);
      // The same at the low end: "Aspect ratio:" is asked for -1 - 5 = -6 and must stop at -1.
      gtk_adjustment_set_value(adj, c.lower - 5);
      storevals();
      EXPECT_DOUBLE_EQ(field_of(c), c.lower);
    }
    // Fractions are single-precision floats in the toolkit, widened.
    gtk_adjustment_set_value(slider(page(window, "General"), "Edge darken:"), 0.3);
    // A fractional position on a gint field shows the conversion: 7.9 must be stored as 7, where
    // rounding would give 8.
    gtk_adjustment_set_value(slider(page(window, "Size"), "Sizes:"), 7.9);
    storevals();
    // Compared exactly, not with a tolerance: 0.3 has no exact float form, so (double)0.3f differs
    // from the double 0.3 and a plain 0.3 here would fail.
    EXPECT_EQ(pcvals.generaldarkedge, (double)0.3f);
    EXPECT_EQ(pcvals.sizenum, 7);
    for (const CheckCase &c : kChecks) {
      SCOPED_TRACE(c.label);
      GtkWidget *check = ui::find_button(page(window, c.tab), c.label);
      ASSERT_NE(check, nullptr);
      // Both states are set in turn, because one of them may already be the default and would pass
      // without anything being copied.
      ui::set_active(check, true);
      storevals();
      EXPECT_EQ(pcvals.*c.field, 1);
      ui::set_active(check, false);
      storevals();
      EXPECT_EQ(pcvals.*c.field, 0);
    }
    cancel(window);
  });
}

// Every field the window edits, away from its default and exactly
// representable as a float.
brushmill_vals_t edited_record() {
  // Starting from the defaults keeps the fields not listed below, such as the stored map vectors,
  // at usable values.
  brushmill_vals_t v = defaultpcvals;
  // Values that have a row in kSliders must lie inside that row's range. A number outside it would
  // be clamped by the slider and come back changed, so the round trip would fail.
  v.orientnum = 7, v.orientfirst = 12.5, v.orientlast = 200, v.orienttype = 5;
  v.sizenum = 3, v.sizefirst = 4.5, v.sizelast = 31, v.sizetype = 6;
  v.brushrelief = 40, v.brushaspect = -0.5, v.brushdensity = 33.5, v.brushgamma = 1.5;
  v.generaldarkedge = 0.75, v.paperrelief = 55, v.paperscale = 80, v.paperinvert = 1;
  v.generalpaintedges = 0, v.generaltileable = 1, v.generaldropshadow = 1;
  v.generalshadowdarkness = 60.5, v.generalshadowdepth = 17, v.generalshadowblur = 9;
  v.devthresh = 0.25, v.placecenter = 1, v.paperoverlay = 1, v.colornoise = 12.5;
  v.placetype = 1, v.generalbgtype = 2, v.colortype = 1;
  // Three different channels, so a swapped order would show in the swatch.
  v.color[0] = 10, v.color[1] = 200, v.color[2] = 30;
  // The record stores the brush and paper with their directory, while the lists are expected to
  // show the bare names "c.ppm" and "p.pgm".
  std::strcpy(v.selectedbrush, "Brushes/c.ppm");
  std::strcpy(v.selectedpaper, "Paper/p.pgm");
  return v;
}

// Returns the first active button, or null if none is. Comparing that pointer with
// radio_choice_button tests the choice by value, without depending on label texts.
GtkWidget *active_of(const RadioChoice &choice) {
  for (GtkWidget *b : choice.buttons)
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) return b;
  return nullptr;
}

TEST_F(DialogControls, RestorevalsThenStorevalsRoundTripsEveryField) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    const brushmill_vals_t want = edited_record();
    pcvals = want;
    // Carries the record from pcvals into the widgets, so the assignment to pcvals must come
    // before it.
    restorevals();
    // The radio choices show the record and keep it.
    EXPECT_EQ(active_of(orientradio), radio_choice_button(orientradio, 5));
    EXPECT_EQ(active_of(sizeradio), radio_choice_button(sizeradio, 6));
    EXPECT_EQ(active_of(placeradio), radio_choice_button(placeradio, 1));
    EXPECT_EQ(active_of(generalbgradio), radio_choice_button(generalbgradio, 2));
    EXPECT_EQ(active_of(colorradio), radio_choice_button(colorradio, 1));
    EXPECT_EQ(name_list_selected(brushlist), "c.ppm");
    EXPECT_EQ(name_list_selected(paperlist), "p.pgm");
    // The swatch shows the solid colour.
    GtkWidget *swatch = nullptr;
    // There is no break, so swatch ends as the last drawing area found on the page, or stays null
    // if there is none.
    for (GtkWidget *p : ui::find_all(page(window, "General"), GTK_TYPE_DRAWING_AREA)) swatch = p;
    ASSERT_NE(swatch, nullptr);
    guchar rgb[3];
    kelo_preview_get_pixel(swatch, 5, 5, rgb);
    EXPECT_EQ(std::vector<guchar>(rgb, rgb + 3), (std::vector<guchar>{10, 200, 30}));

    // Wiping pcvals first is what gives the comparison its meaning: values that match want
    // afterwards can only have come from the widgets. Without it they would still be there from
    // the assignment above.
    pcvals = defaultpcvals;
    storevals();
    // Everything storevals copies comes back; the radio fields it leaves alone.
#define SAME(f) EXPECT_EQ(pcvals.f, want.f) << #f
    // SAME prints the field's name through #f, so a failure says which of the many fields was
    // lost.
    SAME(orientnum); SAME(orientfirst); SAME(orientlast); SAME(sizenum); SAME(sizefirst);
    SAME(sizelast); SAME(brushrelief); SAME(brushaspect); SAME(brushdensity); SAME(brushgamma);
    SAME(generaldarkedge); SAME(paperrelief); SAME(paperscale); SAME(paperinvert);
    SAME(generalpaintedges); SAME(generaltileable); SAME(generaldropshadow);
    SAME(generalshadowdarkness); SAME(generalshadowdepth); SAME(generalshadowblur);
    SAME(devthresh); SAME(placecenter); SAME(paperoverlay); SAME(colornoise);
#undef SAME
    // The radio buttons still show 5 at this point. A storevals that read them would put 5 here
    // instead of leaving the default.
    EXPECT_EQ(pcvals.orienttype, defaultpcvals.orienttype);
    cancel(window);
  });
}

// Pairs a button with the number its choice stores; the numbers are part of the record, so a
// changed button order must not change them.
struct RadioCase {
  const char *tab, *label;
  gint brushmill_vals_t::*field;
  gint value;
};

TEST_F(DialogControls, RadioButtonsWriteTheirValueAtOnce) {
  // An image with alpha, because "Transparent" has to be sensitive for its row to pass.
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGBA_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    // The order matters for the four "General" rows: they share one group, so from the second on
    // each starts with another button active and its click is a real change.
    const RadioCase cases[] = {
        {"Orientation", "Radius", &brushmill_vals_t::orienttype, 1},
        {"Orientation", "Manual", &brushmill_vals_t::orienttype, 7},
        {"Size", "Hue", &brushmill_vals_t::sizetype, 5},
        {"Size", "Adaptive", &brushmill_vals_t::sizetype, 6},
        {"Placement", "Evenly distributed", &brushmill_vals_t::placetype, 1},
        {"Color", "Center of brush", &brushmill_vals_t::colortype, 1},
        {"General", "Solid", &brushmill_vals_t::generalbgtype, 0},
        {"General", "From paper", &brushmill_vals_t::generalbgtype, 2},
        {"General", "Transparent", &brushmill_vals_t::generalbgtype, 3},
        {"General", "Keep original", &brushmill_vals_t::generalbgtype, 1},
    };
    for (const RadioCase &c : cases) {
      SCOPED_TRACE(c.label);
      GtkWidget *button = ui::find_button(page(window, c.tab), c.label);
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(gtk_widget_is_sensitive(button));
      ui::set_active(button, true);
      // No storevals in between: the button's own handler must have written the field already.
      EXPECT_EQ(pcvals.*c.field, c.value);
    }
    // With alpha a stored transparent background stays transparent.
    generalbgchange(3);
    EXPECT_EQ(pcvals.generalbgtype, 3);
    cancel(window);
  });
}

// Value 3 can arrive in two ways, in the stored record when the window opens and through
// restorevals while it is open. Both must end at 1, "Keep original".
TEST_F(DialogControls, TransparentBackgroundIsKeepOriginalWithoutAlpha) {
  brushmill_vals_t stored = defaultpcvals;
  stored.generalbgtype = 3;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *general = page(window, "General");
    EXPECT_FALSE(gtk_widget_is_sensitive(ui::find_button(general, "Transparent")));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(general, "Keep original"))));
    pcvals.generalbgtype = 3;
    // Here restorevals also writes to pcvals: it puts 1 in place of the 3 that this drawable
    // cannot show.
    restorevals();
    EXPECT_EQ(pcvals.generalbgtype, 1);
    cancel(window);
  }, &stored);
}

TEST_F(DialogControls, ColourPickerStoresTruncatedChannelsAndChoosesSolid) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *solid = ui::find_button(page(window, "General"), "Solid");
    ASSERT_NE(solid, nullptr);
    // The swatch button sits beside "Solid".
    GList *row = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(solid)));
    // The picker is reached by position, so the row must hold exactly "Solid" and the swatch
    // button, with the button second.
    ASSERT_EQ(g_list_length(row), 2u);
    GtkWidget *swatch_button = GTK_WIDGET(g_list_nth_data(row, 1));
    // Frees the list cells alone; the widgets in them still belong to the container, so
    // swatch_button stays usable.
    g_list_free(row);
    ui::click(swatch_button);
    GtkWidget *picker = ui::toplevel_with_title("Color Selection Dialog");
    ASSERT_NE(picker, nullptr);
    // The click itself selects "Solid" (0), before any colour has been accepted.
    EXPECT_EQ(pcvals.generalbgtype, 0);
    // A second click raises the same picker.
    ui::click(swatch_button);
    EXPECT_EQ(colordlg, picker);
    // Channels are scaled by 255 and cut, not rounded: 127.5 gives 127, 63.75 gives 63 and 254.745
    // gives 254. Rounding would give 128, 64 and 255.
    GdkRGBA rgba = {0.5, 0.25, 0.999, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
    gtk_dialog_response(GTK_DIALOG(picker), GTK_RESPONSE_OK);
    // After a response colordlg is null again, so the next click has to make a new picker and the
    // steps below use colordlg, not the old pointer.
    EXPECT_EQ(colordlg, nullptr);
    EXPECT_EQ(std::vector<guchar>(pcvals.color, pcvals.color + 3),
              (std::vector<guchar>{127, 63, 254}));
    // Cancel leaves the colour.
    ui::click(swatch_button);
    ASSERT_NE(colordlg, nullptr);
    gtk_dialog_response(GTK_DIALOG(colordlg), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(pcvals.color[2], 254);
    cancel(window);
  });
}

TEST_F(DialogControls, AboutWindowIsBuiltOnceAndOnlyHidden) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    ui::click(ui::find_button(window, "About..."));
    ASSERT_NE(aboutdlg, nullptr);
    // Kept to compare with aboutdlg later: an equal pointer shows that the window was hidden and
    // not replaced.
    GtkWidget *about = aboutdlg;
    EXPECT_TRUE(gtk_widget_get_visible(about));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(about)), "The Brushmill!");
    // The logo, 177 x 70, as drawn by code.
    std::vector<GtkWidget *> previews = ui::find_all(about, GTK_TYPE_DRAWING_AREA);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(kelo_preview_get_width(previews[0]), 177);
    EXPECT_EQ(kelo_preview_get_height(previews[0]), 70);
    // Compares all the pixels shown with the generated logo, so the size checks above give the
    // clearer message if the dimensions are wrong.
    EXPECT_EQ(shown(previews[0]), brushmill_logo());
    // "OK" and closing only hide it; "About..." shows the same window again.
    ui::click(ui::find_button(about, "OK"));
    EXPECT_FALSE(gtk_widget_get_visible(about));
    ui::click(ui::find_button(window, "About..."));
    EXPECT_EQ(aboutdlg, about);
    ui::close_window(about);
    EXPECT_EQ(aboutdlg, about);
    EXPECT_FALSE(gtk_widget_get_visible(about));
    cancel(window);
  });
  // The main window's end takes the about window with it.
  EXPECT_EQ(aboutdlg, nullptr);
}

}  // namespace

// Controls and the update helpers that store their values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keloui.h"
#include "keloui_private.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// Gives each test a fresh top-level window with an empty grid. Widgets attached to the grid belong
// to the window and go away with it.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    grid = gtk_grid_new();
    gtk_container_add(GTK_CONTAINER(window), grid);
  }
  void TearDown() override {
    // Windows a test left open, such as a colour chooser, would be found by title in the next
    // test, so they go first.
    for (GtkWidget *w : kt::toplevels())
      if (w != window) gtk_widget_destroy(w);
    gtk_widget_destroy(window);
    kt::pump();
  }
  // Call it after the widgets are attached: it shows what is in the window at that moment and lets
  // GTK finish mapping it.
  void show() {
    gtk_widget_show_all(window);
    kt::pump();
  }

  GtkWidget *window = nullptr;
  GtkWidget *grid = nullptr;
};

TEST_F(ControlsTest, IntAdjustmentTruncatesAndClampsToInt32) {
  // The cases sit on both sides of each limit. 2147483647.9 truncates to the largest int, while
  // 2147483648.0 is one past it and must be clamped. The smallest int is written as -2147483647 -
  // 1 because 2147483648 does not fit an int literal.
  struct Case {
    double value;
    int expected;
  } cases[] = {{3.9, 3},
               {-3.9, -3},
               {0.0, 0},
               {2147483647.9, 2147483647},
               {2147483648.0, 2147483647},
               {1e10, 2147483647},
               {-2147483648.9, -2147483647 - 1},
               {-2147483649.0, -2147483647 - 1},
               {-1e10, -2147483647 - 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // An adjustment whose bounds are the value itself holds it as it is.
    GtkAdjustment *adj = gtk_adjustment_new(c.value, c.value, c.value, 1, 1, 0);
    // A new adjustment has a floating reference and no widget here to take it, so the test owns it
    // until the unref below.
    g_object_ref_sink(adj);
    ASSERT_EQ(gtk_adjustment_get_value(adj), c.value);
    // A start value that no case expects, so a missing write shows up.
    int out = 12345;
    kelo_int_adjustment_update(adj, &out);
    EXPECT_EQ(out, c.expected);
    // The double helper gets the same input and must pass it on without truncating or clamping.
    double d = 0;
    kelo_double_adjustment_update(adj, &d);
    EXPECT_EQ(d, c.value);
    g_object_unref(adj);
  }
}

TEST_F(ControlsTest, IntConversionOfNonFiniteValues) {
  // Adjustments never hold NaN (GTK clamps it away); the conversion they use
  // still gives 0 for it, and the limits for the infinities.
  EXPECT_EQ(keloui_double_to_int(std::numeric_limits<double>::quiet_NaN()), 0);
  // Casting an infinity to int is undefined in C++, so the limits have to be chosen without such a
  // cast.
  EXPECT_EQ(keloui_double_to_int(std::numeric_limits<double>::infinity()), G_MAXINT32);
  EXPECT_EQ(keloui_double_to_int(-std::numeric_limits<double>::infinity()), G_MININT32);
}

TEST_F(ControlsTest, SeedSpinButtonBeyondInt32StoresClampedValue) {
  // The sinus seed entry: -1e10 .. 1e9.
  GtkAdjustment *adj = nullptr;
  // The range is wider than an int only at the lower end. There the adjustment holds -1e10 and the
  // conversion clamps it, while at the top the adjustment itself stops at 1e9.
  GtkWidget *spin = kelo_spin_button_new(&adj, 0, -10000000000.0, 1000000000.0, 1, 10, 0, 1, 0);
  gtk_grid_attach(GTK_GRID(grid), spin, 0, 0, 1, 1);
  int seed = 7;
  // GLib treats "value_changed" and "value-changed" as the same signal name.
  g_signal_connect(adj, "value_changed", G_CALLBACK(kelo_int_adjustment_update), &seed);
  show();
  struct Case {
    const char *typed;
    int expected;
  } cases[] = {{"-10000000000", -2147483647 - 1},
               {"1000000000", 1000000000},
               {"-42", -42},
               {"5000000000", 1000000000}};  // above the range: the upper bound
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // Setting the text alone does not change the value; gtk_spin_button_update parses it and moves
    // the adjustment, which then writes seed.
    gtk_entry_set_text(GTK_ENTRY(spin), c.typed);
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    EXPECT_EQ(seed, c.expected);
  }
  EXPECT_EQ(gtk_spin_button_get_digits(GTK_SPIN_BUTTON(spin)), 0u);
}

TEST_F(ControlsTest, ToggleUpdateWritesOneOrZero) {
  GtkWidget *check = gtk_check_button_new_with_label("Force Tiling?");
  gtk_grid_attach(GTK_GRID(grid), check, 0, 0, 1, 1);
  // Neither 0 nor 1, so both results below must come from the helper's own writes.
  int tiling = 5;
  g_signal_connect(check, "toggled", G_CALLBACK(kelo_toggle_button_update), &tiling);
  kt::set_active(check, true);
  EXPECT_EQ(tiling, 1);
  kt::set_active(check, false);
  EXPECT_EQ(tiling, 0);
}

TEST_F(ControlsTest, RadioGroupStartsAtInitialAndStoresToggledValues) {
  // A lambda passed as a C callback cannot capture, so the counter is static. It is reset here
  // because it would otherwise keep its count if the test ran again in the same process.
  static int calls;
  calls = 0;
  int direction = 2;
  GtkWidget *top_right = nullptr, *bottom_right = nullptr;
  // The variable part is a run of label, item value and optional place to store the button, ended
  // by a null label. The unary plus turns the lambda into the function pointer that G_CALLBACK can
  // cast.
  GtkWidget *frame = kelo_radio_group_new2(
      TRUE, "Direction", G_CALLBACK(+[](GtkWidget *w, gpointer d) {
        calls++;
        kelo_radio_button_update(w, d);
      }),
      &direction, GINT_TO_POINTER(direction), "Top-Right", GINT_TO_POINTER(0), &top_right,
      "Top-Left", GINT_TO_POINTER(1), nullptr, "Bottom-Left", GINT_TO_POINTER(2), nullptr,
      "Bottom-Right", GINT_TO_POINTER(3), &bottom_right, nullptr);
  gtk_grid_attach(GTK_GRID(grid), frame, 0, 0, 1, 1);
  show();
  ASSERT_TRUE(GTK_IS_FRAME(frame));
  EXPECT_EQ(kt::find_frame(window, "Direction"), frame);
  EXPECT_EQ(calls, 0) << "building the group calls the callback";
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(kt::find_button(frame, "Bottom-Left"))));
  EXPECT_EQ(kt::find_button(frame, "Top-Right"), top_right);
  EXPECT_EQ(kt::find_button(frame, "Bottom-Right"), bottom_right);

  // Each change fires "toggled" on two buttons, the one going off and the one going on. The stored
  // value must be that of the button now on, so three changes give 6 calls and end at 0, 1 or 3 as
  // picked.
  kt::set_active(kt::find_button(frame, "Top-Left"), true);
  EXPECT_EQ(direction, 1);
  kt::click(bottom_right);
  EXPECT_EQ(direction, 3);
  kt::set_active(top_right, true);
  EXPECT_EQ(direction, 0);
  EXPECT_EQ(calls, 6);  // one off, one on per change

  // More controls go into the group's box, under the buttons.
  GtkWidget *box = kelo_radio_group_get_box(frame);
  ASSERT_TRUE(GTK_IS_BOX(box));
  EXPECT_EQ(gtk_widget_get_parent(top_right), box);
  // The check button is found below the frame although it is not part of the radio group, which
  // shows that the returned box really lies inside that frame.
  GtkWidget *extra = gtk_check_button_new_with_label("Modify Red/Hue Channel");
  gtk_box_pack_start(GTK_BOX(box), extra, FALSE, FALSE, 0);
  EXPECT_EQ(kt::find_button(frame, "Modify Red/Hue Channel"), extra);

  // Without a frame the group is the box itself.
  GtkWidget *bare = kelo_radio_group_new2(FALSE, nullptr, nullptr, nullptr, GINT_TO_POINTER(1),
                                          "Ideal", GINT_TO_POINTER(0), nullptr, "Distorted",
                                          GINT_TO_POINTER(1), nullptr, nullptr);
  // This group is never put in a container, so the test takes the floating reference itself and
  // drops it after the destroy. The initial value 1 selects "Distorted", with no callback given.
  g_object_ref_sink(bare);
  EXPECT_EQ(kelo_radio_group_get_box(bare), bare);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(kt::find_button(bare, "Distorted"))));
  gtk_widget_destroy(bare);
  g_object_unref(bare);
}

TEST_F(ControlsTest, ScaleEntryReachesBothEnds) {
  int depth = 4;
  // A constrained row, so the slider and the entry must share the returned adjustment, as checked
  // below.
  GtkAdjustment *adj = kelo_scale_entry_new(GTK_GRID(grid), 0, 0, "Depth:", 100, 0, depth, 1, 50,
                                            1, 5, 0, TRUE, 1, 50, "How deep", "help-depth");
  g_signal_connect(adj, "value_changed", G_CALLBACK(kelo_int_adjustment_update), &depth);
  show();
  GtkWidget *spin = kt::find_labelled(window, "Depth:");
  ASSERT_EQ(spin, kelo_scale_entry_get_spinbutton(adj));
  GtkWidget *scale = kelo_scale_entry_get_scale(adj);
  ASSERT_TRUE(GTK_IS_SCALE(scale));
  EXPECT_EQ(gtk_range_get_adjustment(GTK_RANGE(scale)), adj);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(kelo_scale_entry_get_label(adj))), "Depth:");
  // GTK limits a value to upper minus page size. With a page size of 5 the slider would stop at 45
  // and never reach 50.
  EXPECT_EQ(gtk_adjustment_get_page_size(adj), 0.0);
  // The getter returns a new string, which the caller has to free.
  gchar *tip = gtk_widget_get_tooltip_text(scale);
  EXPECT_STREQ(tip, "How deep");
  g_free(tip);

  // Moving the slider and typing in the entry must both reach depth through the one handler on
  // adj.
  gtk_range_set_value(GTK_RANGE(scale), 50);
  EXPECT_EQ(depth, 50);
  gtk_entry_set_text(GTK_ENTRY(spin), "1");
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  EXPECT_EQ(depth, 1);
  gtk_entry_set_text(GTK_ENTRY(spin), "80");  // constrained: the upper bound
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  EXPECT_EQ(depth, 50);

  // The calls take just the adjustment; the three widgets are found through it.
  kelo_scale_entry_set_sensitive(adj, FALSE);
  EXPECT_FALSE(gtk_widget_get_sensitive(spin));
  EXPECT_FALSE(gtk_widget_get_sensitive(scale));
  EXPECT_FALSE(gtk_widget_get_sensitive(kelo_scale_entry_get_label(adj)));
}

TEST_F(ControlsTest, UnconstrainedScaleEntryEntryGoesBeyondTheSlider) {
  double radius = 20;
  // Counts value-changed on the wide adjustment, so an echo from the slider would show as an extra
  // call even if the final value were right.
  static int changes;
  changes = 0;
  // The slider covers 0 to 128 and the entry 0 to 16777216, so 5000 is valid in one and out of
  // range in the other.
  GtkAdjustment *adj = kelo_scale_entry_new(GTK_GRID(grid), 0, 0, "Radius:", 100, 0, radius, 0,
                                            128, 1, 10, 1, FALSE, 0, 16777216, nullptr, nullptr);
  g_signal_connect(adj, "value_changed", G_CALLBACK(kelo_double_adjustment_update), &radius);
  g_signal_connect(adj, "value_changed", G_CALLBACK(+[](GtkAdjustment *, gpointer) { changes++; }),
                   nullptr);
  show();
  GtkWidget *spin = kt::find_labelled(window, "Radius:");
  GtkWidget *scale = kelo_scale_entry_get_scale(adj);
  GtkAdjustment *slider = gtk_range_get_adjustment(GTK_RANGE(scale));
  // Without the constraint the slider has its own adjustment, and the one returned is the entry's.
  ASSERT_NE(slider, adj);
  EXPECT_EQ(gtk_adjustment_get_upper(slider), 128);
  EXPECT_EQ(gtk_adjustment_get_upper(adj), 16777216);

  // The entry moves to 5000 and the slider is clamped to 128. Were that clamp copied back, radius
  // would end at 128 and changes at 2.
  gtk_entry_set_text(GTK_ENTRY(spin), "5000");
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  EXPECT_EQ(radius, 5000);
  EXPECT_EQ(gtk_adjustment_get_value(adj), 5000) << "the slider's clamp came back";
  EXPECT_EQ(gtk_adjustment_get_value(slider), 128);
  EXPECT_EQ(changes, 1);

  // Now the other direction: the slider's 30 is copied to the wide adjustment, whose own handler
  // finds the guard set and stops. That makes one more change, 2 in all.
  gtk_range_set_value(GTK_RANGE(scale), 30);
  EXPECT_EQ(radius, 30);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 30);
  EXPECT_EQ(changes, 2);
  // The slider's upper end is a value like any other and must reach radius unchanged.
  gtk_range_set_value(GTK_RANGE(scale), 128);
  EXPECT_EQ(radius, 128);
}

TEST_F(ControlsTest, TableAttachAlignedPlacesLabelAndWidget) {
  GtkWidget *entry = gtk_entry_new();
  // The column, row and span are all different numbers, so arguments passed on in the wrong order
  // would fail the checks below.
  GtkWidget *label = kelo_table_attach_aligned(GTK_GRID(grid), 2, 3, "Random Seed:", 1.0f, 0.5f,
                                               entry, 2, TRUE);
  ASSERT_NE(label, nullptr);
  // Start values that the expected cell cannot have, so a property that was not read is noticed.
  gint left = -1, top = -1, width = 0;
  gtk_container_child_get(GTK_CONTAINER(grid), label, "left-attach", &left, "top-attach", &top,
                          nullptr);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(top, 3);
  // With left alignment asked for, the grid holds a box around the entry, so position and span are
  // read from the entry's parent.
  GtkWidget *cell = gtk_widget_get_parent(entry);  // the left-aligning box
  gtk_container_child_get(GTK_CONTAINER(grid), cell, "left-attach", &left, "top-attach", &top,
                          "width", &width, nullptr);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 1.0f);
  // The label's neighbour in the grid is the box, not the entry. Getting the entry itself shows
  // that it was set as the label's mnemonic widget.
  EXPECT_EQ(kt::find_labelled(window, "Random Seed:"), entry);
}

TEST_F(ControlsTest, RandomSeedWritesSeedAndTimeFlag) {
  // Both variables are passed by address and written by signal handlers, so they must outlive the
  // widget's use in the test.
  int seed = 1234, use_time = FALSE;
  GtkWidget *w = kelo_random_seed_new(&seed, &use_time, TRUE, FALSE);
  gtk_grid_attach(GTK_GRID(grid), w, 0, 0, 1, 1);
  show();
  GtkWidget *spin = kelo_random_seed_get_spinbutton(w);
  GtkWidget *toggle = kelo_random_seed_get_togglebutton(w);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin));
  ASSERT_EQ(kt::find_button(w, "Time"), toggle);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)), 1234);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));

  // Changing the spin button moves its adjustment, whose handler writes seed at once; there is no
  // separate apply step.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 99);
  EXPECT_EQ(seed, 99);
  // Going on must do two things: store the true value and grey out the seed. Going off must undo
  // both.
  kt::set_active(toggle, true);
  EXPECT_EQ(use_time, TRUE);
  EXPECT_FALSE(gtk_widget_get_sensitive(spin));
  kt::set_active(toggle, false);
  EXPECT_EQ(use_time, FALSE);
  EXPECT_TRUE(gtk_widget_get_sensitive(spin));

  // Other values for the two states, and the time already on.
  int seed2 = 5, flag = 7;
  // The flag starts at 7, which equals time_true, so the toggle begins active. Switching it off
  // must store 3 and not a plain FALSE.
  GtkWidget *w2 = kelo_random_seed_new(&seed2, &flag, 7, 3);
  gtk_grid_attach(GTK_GRID(grid), w2, 0, 1, 1, 1);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(kelo_random_seed_get_togglebutton(w2))));
  kt::set_active(kelo_random_seed_get_togglebutton(w2), false);
  EXPECT_EQ(flag, 3);
}

// ---- Colour buttons --------------------------------------------------------

class ColorButtonTest : public ControlsTest {
 protected:
  // Uses EXPECT because ASSERT macros return without a value and cannot be used in a function that
  // returns a widget. Callers therefore check the result for null themselves.
  GtkWidget *open_chooser(GtkWidget *button, const char *title) {
    kt::click(button);
    kt::pump();
    GtkWidget *chooser = kt::toplevel_with_title(title);
    EXPECT_TRUE(chooser != nullptr && GTK_IS_COLOR_CHOOSER(chooser));
    return chooser;
  }
  // Sets the colour first and then sends the response, since the handler for OK reads whatever the
  // chooser holds at that moment.
  static void answer(GtkWidget *chooser, double r, double g, double b, double a, int response) {
    GdkRGBA rgba = {r, g, b, a};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    kt::pump();
  }
  // Matches the signal's C signature; the user data is the int to count in.
  static void count(GtkWidget *, gpointer data) { ++*static_cast<int *>(data); }
};

TEST_F(ColorButtonTest, OkWritesAllFourBytesAndSignals) {
  // Four different bytes, so a swapped channel would show. The chooser works in 0 to 1, so 10
  // appears as 10/255, about 0.039.
  guchar color[4] = {10, 20, 30, 40};
  int changed = 0;
  GtkWidget *button = kelo_color_button_new("First Color", 32, 32, color, 4);
  g_signal_connect(button, "color_changed", G_CALLBACK(count), &changed);
  gtk_grid_attach(GTK_GRID(grid), button, 0, 0, 1, 1);
  show();
  GtkWidget *chooser = open_chooser(button, "First Color");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(chooser)));
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &shown);
  EXPECT_NEAR(shown.red, 10 / 255.0, 1e-6);
  EXPECT_NEAR(shown.alpha, 40 / 255.0, 1e-6);

  answer(chooser, 0.5, 1.0, 0.0, 0.25, GTK_RESPONSE_OK);
  EXPECT_EQ(color[0], 128);  // 127.5 rounds up
  EXPECT_EQ(color[1], 255);
  EXPECT_EQ(color[2], 0);
  // 0.25 * 255 is 63.75 and must round to 64; truncating would give 63.
  EXPECT_EQ(color[3], 64);   // 63.75
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(kt::toplevel_with_title("First Color"), nullptr);

  // Cancel and closing change nothing.
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    // The accepted chooser is gone, so each pass opens another one.
    chooser = open_chooser(button, "First Color");
    ASSERT_NE(chooser, nullptr);
    // If these responses were taken as OK, 0.1 would store about 25 in each byte and the checks
    // for 128 and 64 would fail.
    answer(chooser, 0.1, 0.1, 0.1, 0.1, response);
    EXPECT_EQ(color[0], 128);
    EXPECT_EQ(color[3], 64);
    EXPECT_EQ(changed, 1);
  }
}

TEST_F(ColorButtonTest, RgbButtonLeavesTheFourthByte) {
  // With a byte count of 3 the button may write the first three entries only; 99 stands behind
  // them to show a write too far.
  guchar color[4] = {1, 2, 3, 99};
  GtkWidget *button = kelo_color_button_new("Second Color", 16, 16, color, 3);
  gtk_grid_attach(GTK_GRID(grid), button, 0, 0, 1, 1);
  show();
  GtkWidget *chooser = open_chooser(button, "Second Color");
  ASSERT_NE(chooser, nullptr);
  EXPECT_FALSE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(chooser)));
  // The alpha of 0.5 would become 128 if it were stored. The green 0.2 gives 0.2 * 255 = 51.
  answer(chooser, 1.0, 0.2, 0.0, 0.5, GTK_RESPONSE_OK);
  EXPECT_EQ(color[0], 255);
  EXPECT_EQ(color[1], 51);
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], 99);
}

TEST_F(ColorButtonTest, UpdateShowsNewBytesInTheOpenChooser) {
  guchar color[4] = {0, 0, 0, 255};
  GtkWidget *button = kelo_color_button_new("First Color", 32, 32, color, 4);
  gtk_grid_attach(GTK_GRID(grid), button, 0, 0, 1, 1);
  show();
  GtkWidget *chooser = open_chooser(button, "First Color");
  ASSERT_NE(chooser, nullptr);
  // A plain write to the array sends no signal, so the open chooser shows the old alpha until the
  // update call reads the bytes again. 51 / 255 is 0.2.
  color[3] = 51;  // as an alpha slider elsewhere would
  kelo_color_button_update(button);
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &shown);
  EXPECT_NEAR(shown.alpha, 0.2, 1e-6);
  // A second click brings the same chooser forward instead of another one.
  kt::click(button);
  kt::pump();
  // Counted by type, because a lookup by title would return the first match and hide a second
  // chooser.
  int choosers = 0;
  for (GtkWidget *w : kt::toplevels()) choosers += GTK_IS_COLOR_CHOOSER(w) ? 1 : 0;
  EXPECT_EQ(choosers, 1);
  // Destroying the button takes its chooser along.
  gtk_widget_destroy(button);
  kt::pump();
  EXPECT_EQ(kt::toplevel_with_title("First Color"), nullptr);
}

// Needs no window, so it does without the fixture and has to initialise GTK itself.
TEST(LayoutHelpers, FramedAndGrid) {
  kt::init_gtk();
  GtkWidget *child = gtk_label_new("inside");
  GtkWidget *frame = kelo_framed("Title", child);
  // The frame has no parent, so the test sinks its floating reference. The child belongs to the
  // frame and is released with it.
  g_object_ref_sink(frame);
  EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), "Title");
  EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_ETCHED_IN);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(frame)), child);
  g_object_unref(frame);
  // Three different numbers, so a mix-up of row spacing, column spacing and border width would be
  // caught.
  GtkWidget *grid = kelo_grid_new(2, 4, 6);
  g_object_ref_sink(grid);
  EXPECT_EQ(gtk_grid_get_row_spacing(GTK_GRID(grid)), 2u);
  EXPECT_EQ(gtk_grid_get_column_spacing(GTK_GRID(grid)), 4u);
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(grid)), 6u);
  g_object_unref(grid);
}

}  // namespace

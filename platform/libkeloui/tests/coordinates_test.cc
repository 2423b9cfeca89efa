// The coordinate entry: reference values in pixels behind fields shown in a
// chosen unit.
#include <gtest/gtest.h>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// Counts of the two signals, filled by the handlers that build() connects. They write through a
// pointer to the fixture's member, so that member has to outlive the entry.
struct Signals {
  int value = 0, refval = 0;
};

// A test calls build() first, because x and y stay null until then. It then works the fields
// through type() and choose_unit() and compares shown() with the refval.
class CoordinatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  // Destroying the window takes the entry inside it along. The pump lets pending events finish
  // before the next test.
  void TearDown() override {
    gtk_widget_destroy(window);
    kt::pump();
  }
  // A 400 x 200 drawable at 72 x 144 dpi, centre (100, 50), as Glarex's entry.
  void build(KeloUnit unit, bool chain = false, bool ratio = false) {
    // For each field the arguments run: start value, resolution, lowest and highest refval, then
    // the two ends that percentages are measured between.
    coords = kelo_coordinates_new(unit, "%a", TRUE, TRUE, 75, TRUE, chain, ratio, "X:", 100, 72,
                                  -16777216, 16777216, 0, 400, "Y:", 50, 144, -16777216,
                                  16777216, 0, 200);
    // Connected after construction, so signals sent while the entry is made are not counted. The
    // plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(coords, "value_changed", G_CALLBACK(+[](GtkWidget *, gpointer d) {
                       static_cast<Signals *>(d)->value++;
                     }), &signals);
    g_signal_connect(coords, "refval_changed", G_CALLBACK(+[](GtkWidget *, gpointer d) {
                       static_cast<Signals *>(d)->refval++;
                     }), &signals);
    gtk_container_add(GTK_CONTAINER(window), coords);
    gtk_widget_show_all(window);
    kt::pump();
    x = kt::find_labelled(coords, "X:");
    y = kt::find_labelled(coords, "Y:");
    ASSERT_TRUE(GTK_IS_SPIN_BUTTON(x));
    ASSERT_TRUE(GTK_IS_SPIN_BUTTON(y));
  }
  void type(GtkWidget *spin, const char *text) {
    // Setting the text alone leaves the spin button's value as it was. The update call parses and
    // commits it, as Enter or leaving the field would.
    gtk_entry_set_text(GTK_ENTRY(spin), text);
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  }
  // The number is in the unit on show, so it equals the refval only while that unit is pixels.
  double shown(GtkWidget *spin) { return gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)); }
  // Picks the unit by the value its menu item carries, so the tests do not depend on the order of
  // the rows.
  void choose_unit(KeloUnit unit) {
    GtkWidget *menu = kt::find_all(coords, GTK_TYPE_COMBO_BOX).at(0);
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      GtkWidget *item = nullptr;
      gtk_tree_model_get(model, &iter, 1, &item, -1);
      int value = -1;
      kelo_menu_item_update(item, &value);
      // Reading an object column hands out a new reference, which has to be given back. The model
      // still holds its own.
      g_object_unref(item);
      if (value == unit) {
        gtk_combo_box_set_active_iter(GTK_COMBO_BOX(menu), &iter);
        return;
      }
    }
    ADD_FAILURE() << "unit " << unit << " is not in the menu";
  }

  GtkWidget *window = nullptr, *coords = nullptr, *x = nullptr, *y = nullptr;
  Signals signals;
};

TEST_F(CoordinatesTest, PixelsShownAsReferenceValues) {
  build(KELO_UNIT_PIXEL);
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 0), 100);
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 1), 50);
  EXPECT_EQ(shown(x), 100);
  EXPECT_EQ(shown(y), 50);
  // Showing the entry must not count as a change.
  EXPECT_EQ(signals.value, 0);

  type(x, "150");
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 0), 150);
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 1), 50);
  EXPECT_EQ(signals.value, 1);
  EXPECT_EQ(signals.refval, 1);
}

TEST_F(CoordinatesTest, SetRefvalShowsAndSignalsOnlyChanges) {
  build(KELO_UNIT_PIXEL);
  kelo_coordinates_set_refval(coords, 1, 75);
  EXPECT_EQ(shown(y), 75);
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 1), 75);
  EXPECT_EQ(signals.refval, 1);
  EXPECT_EQ(signals.value, 1);
  kelo_coordinates_set_refval(coords, 1, 75);  // unchanged: silent
  EXPECT_EQ(signals.refval, 1);
  // 1e12 is stored as the upper bound, 16777216. That is still a change from 100, so it brings the
  // refval count to 2.
  kelo_coordinates_set_refval(coords, 0, 1e12);  // beyond the bounds: clamped
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 0), 16777216);
  kelo_coordinates_set_refval(coords, 2, 5);  // no third field
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 2), 0);
  EXPECT_EQ(signals.refval, 2);
}

TEST_F(CoordinatesTest, UnitsConvertThroughTheResolution) {
  build(KELO_UNIT_INCH);
  // 100 px at 72 dpi is 1.3889 in, shown as 1.39. Half of the last decimal is the largest rounding
  // error, hence 0.005.
  EXPECT_NEAR(shown(x), 100 / 72.0, 0.005);  // shown with two decimals
  EXPECT_NEAR(shown(y), 50 / 144.0, 0.005);
  type(x, "2");
  EXPECT_DOUBLE_EQ(kelo_coordinates_get_refval(coords, 0), 144);  // 2 in at 72 dpi
  type(y, "0.5");
  EXPECT_DOUBLE_EQ(kelo_coordinates_get_refval(coords, 1), 72);  // 0.5 in at 144 dpi

  // Cleared so that the counts below come from the unit switch alone.
  signals = Signals();
  choose_unit(KELO_UNIT_MM);
  // 144 px at 72 dpi is 2 in, which is 50.8 mm.
  EXPECT_NEAR(shown(x), 50.8, 0.05);
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 0), 144) << "changing the unit moved the point";
  EXPECT_EQ(signals.refval, 0);
  EXPECT_GE(signals.value, 1);

  choose_unit(KELO_UNIT_PERCENT);  // of 0..400 and 0..200
  // 144 of 400 and 72 of 200 are both 36 percent, although the two resolutions differ.
  EXPECT_DOUBLE_EQ(shown(x), 36);
  EXPECT_DOUBLE_EQ(shown(y), 36);
  // Half of the 0..400 range is 200 px, and the resolution plays no part.
  type(x, "50");
  EXPECT_DOUBLE_EQ(kelo_coordinates_get_refval(coords, 0), 200);

  choose_unit(KELO_UNIT_PIXEL);
  EXPECT_EQ(shown(x), 200);
  EXPECT_EQ(shown(y), 72);
}

// Typing 300 into x gives y 300 when the values are kept equal. With the ratio kept it gives 300 *
// 50 / 100 = 150.
TEST_F(CoordinatesTest, ChainKeepsValuesEqualOrTheirRatio) {
  struct Case {
    bool ratio;
    double expected_y;
  } cases[] = {{false, 300}, {true, 150}};  // y was 50 with x 100
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ratio ? "ratio" : "equal");
    // The window holds one child at a time, so the entry of the first round has to go before
    // build() adds the next.
    if (coords != nullptr) gtk_widget_destroy(coords);
    build(KELO_UNIT_PIXEL, /*chain=*/true, c.ratio);
    GtkWidget *chain = kelo_coordinates_get_chainbutton(coords);
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(chain));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(chain)));
    type(x, "300");
    EXPECT_EQ(kelo_coordinates_get_refval(coords, 1), c.expected_y);
    EXPECT_EQ(shown(y), c.expected_y);
    // Unlinked, the other field stays.
    kt::set_active(chain, false);
    // Still linked, y would become 10, or 5 with the ratio.
    type(x, "10");
    EXPECT_EQ(kelo_coordinates_get_refval(coords, 1), c.expected_y);
  }
}

TEST_F(CoordinatesTest, UnusableResolutionAndBoundsFallBack) {
  // x starts at 1e9 with bounds 500 and 10, so it ends at 500. Its resolution is 0 and that of y
  // is -1.
  coords = kelo_coordinates_new(KELO_UNIT_INCH, "%a", FALSE, FALSE, 0, TRUE, FALSE, FALSE, "X:",
                                1e9, 0.0, 500, 10, 0, 100, "Y:", 0, -1.0, 0, 100, 0, 100);
  gtk_container_add(GTK_CONTAINER(window), coords);
  // Bounds given the wrong way round still bound; a start beyond them is clamped.
  EXPECT_EQ(kelo_coordinates_get_refval(coords, 0), 500);
  // 72 dpi stands in for a resolution of 0 or below.
  EXPECT_NEAR(gtk_spin_button_get_value(GTK_SPIN_BUTTON(kt::find_labelled(coords, "X:"))),
              500 / 72.0, 0.005);
}

}  // namespace

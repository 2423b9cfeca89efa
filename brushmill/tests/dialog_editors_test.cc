// The orientation and size map editors: opening switches the rule to
// "Manual", the buttons and mouse clicks edit the working copy within 1..49
// vectors, "OK" / "Apply" write it into pcvals and "Cancel" leaves pcvals.
#include <cmath>

#include "dialog_support.h"
#include "map_editors.h"
#include "orientmap.h"
#include "pages.h"
#include "sizemap.h"

namespace {

using namespace brushmill_test;

class DialogEditors : public ::testing::Test {
 protected:
  void SetUp() override { BRUSHMILL_NEEDS_DISPLAY(); }
  InProcessHost host;
  // Initialised from host, so it must stay declared after it: members are constructed in order of
  // declaration. This happens before SetUp runs.
  int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 30, 20));
};

// Goes through the page's own "Edit..." button, so the side effects of opening happen as well. The
// callers check the result for null before using it.
GtkWidget *open_editor(GtkWidget *window, const char *tab, const char *title) {
  ui::click(ui::find_button(page(window, tab), "Edit..."));
  return ui::toplevel_with_title(title);
}

// The default record holds one vector, so the test climbs from 1 to the upper limit and returns to
// the lower one.
TEST_F(DialogEditors, OrientationButtonsStayWithinOneToFortyNine) {
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *editor = open_editor(window, "Orientation", "Orientation Map Editor");
    ASSERT_NE(editor, nullptr);
    // 7 is the value of the "Manual" radio button; opening the editor is enough to set it, with no
    // edit made.
    EXPECT_EQ(pcvals.orienttype, 7);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(page(window, "Orientation"), "Manual"))));
    ASSERT_EQ(numvect, 1);
    GtkWidget *add = ui::find_button(editor, "Add"), *kill = ui::find_button(editor, "Kill");
    GtkWidget *prev = ui::find_button(editor, "<<"), *next = ui::find_button(editor, ">>");
    // 48 clicks take the count from 1 to 49; the other 12 must change nothing.
    for (int i = 0; i < 60; i++) ui::click(add);
    EXPECT_EQ(numvect, 49);
    EXPECT_EQ(selectedvector, 48);
    // A vector from "Add" starts at x 0.5 and points along angle 0, so dy, the cosine, is 1.
    EXPECT_EQ(vector[48].x, 0.5);
    EXPECT_EQ(vector[48].dy, 1.0);
    // ">>" from the last wraps to the first, "<<" back.
    ui::click(next);
    EXPECT_EQ(selectedvector, 0);
    ui::click(prev);
    EXPECT_EQ(selectedvector, 48);
    // Killing the last vector selects the first; a middle one keeps the index.
    vector[47].angle = 33;
    // The selection is 48, the last of 49, so after the kill that index no longer exists and the
    // selection moves to 0.
    ui::click(kill);
    EXPECT_EQ(numvect, 48);
    EXPECT_EQ(selectedvector, 0);
    // Index 46 of 48 has one vector behind it, the one marked with angle 33. Removing 46 must
    // shift that one down from 47 and leave the selection on it.
    selectedvector = 46;
    ui::click(kill);
    EXPECT_EQ(selectedvector, 46);
    EXPECT_EQ(vector[46].angle, 33);  // the later one moved up
    // 46 of these clicks bring the 47 vectors down to one; the rest are refused, so there is still
    // a vector to select.
    for (int i = 0; i < 60; i++) ui::click(kill);
    EXPECT_EQ(numvect, 1);
    ui::click(ui::find_button(editor, "Cancel"));
    EXPECT_FALSE(gtk_widget_get_visible(editor));
    EXPECT_EQ(pcvals.numorientvector, 1);
    cancel(window);
  });
}

// A record may hold 50 vectors although adding stops at 49. The editors must load all 50 and
// refuse a new one from the button as well as from the middle mouse button.
TEST_F(DialogEditors, FiftyStoredVectorsRefuseAdding) {
  brushmill_vals_t stored = defaultpcvals;
  stored.numorientvector = 50;
  stored.numsizevector = 50;
  for (int i = 0; i < 50; i++) {
    // The stored direction must agree with the angle: dx is the sine and dy the cosine of 10
    // degrees, about 0.1745 radians. The x places run from 0 to 49 / 50 = 0.98.
    stored.orientvector[i] = {i / 50.0, 0.5, 10.0, std::sin(0.1745), std::cos(0.1745), 1, 0, 0};
    stored.sizevector[i] = {i / 50.0, 0.5, 40, 1};
  }
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *editor = open_editor(window, "Orientation", "Orientation Map Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(numvect, 50);
    ui::click(ui::find_button(editor, "Add"));
    press(orientmap_editor.vectorprev, 2, 20, 20);
    EXPECT_EQ(numvect, 50);
    GtkWidget *sizes = open_editor(window, "Size", "Size Map Editor");
    ASSERT_NE(sizes, nullptr);
    ui::click(ui::find_button(sizes, "Add"));
    press(sizemap_editor.vectorprev, 2, 20, 20);
    EXPECT_EQ(numsmvect, 50);
    cancel(window);
  }, &stored);
}

TEST_F(DialogEditors, MouseAndSlidersEditTheSelectedVector) {
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *editor = open_editor(window, "Orientation", "Orientation Map Editor");
    ASSERT_NE(editor, nullptr);
    GtkWidget *vp = orientmap_editor.vectorprev;
    // Pointer positions are divided by the preview's 150 pixels, so (30, 45) becomes (0.2, 0.3).
    press(vp, 1, 30, 45);  // left: move
    EXPECT_DOUBLE_EQ(vector[0].x, 30 / 150.0);
    EXPECT_DOUBLE_EQ(vector[0].y, 45 / 150.0);
    press(vp, 3, 90, 45);  // right: point from the vector towards the pointer
    // The vector lies at pixel (30, 45) and the pointer at (90, 45), which makes this atan2(-60,
    // 0), or -90 degrees. Adding 360 brings it into the slider's range as 270, while dx is still
    // the sine, -1.
    const double t = std::atan2(30.0 - 90, 45.0 - 45);
    EXPECT_NEAR(vector[0].angle, t / M_PI * 180 + 360, 1e-9);
    EXPECT_NEAR(vector[0].dx, std::sin(t), 1e-12);
    EXPECT_NEAR(gtk_adjustment_get_value(orientmap_editor.value), vector[0].angle, 1e-9);
    press(vp, 2, 120, 15);  // middle: a new vector there, selected
    ASSERT_EQ(numvect, 2);
    EXPECT_EQ(selectedvector, 1);
    EXPECT_DOUBLE_EQ(vector[1].x, 120 / 150.0);
    // The new vector has its own starting values and does not take over the 270 degrees of the one
    // selected before.
    EXPECT_EQ(vector[1].angle, 0.0);
    EXPECT_EQ(vector[1].strength, 1.0);
    // The selected vector is drawn red through its place, the other gray.
    guchar rgb[3];
    kelo_preview_get_pixel(vp, 120, 15, rgb);
    // High red together with low green excludes gray, whose channels are equal. The bounds are
    // loose, so the exact shade is left open.
    EXPECT_GT(rgb[0], 150);
    EXPECT_LT(rgb[1], 100);

    gtk_adjustment_set_value(orientmap_editor.value, 90);
    EXPECT_EQ(vector[1].angle, 90);
    // Moving the angle slider must also recompute dx and dy. The tolerance is needed because the
    // cosine of 90 degrees does not come out as exactly 0.
    EXPECT_NEAR(vector[1].dx, 1.0, 1e-12);
    EXPECT_NEAR(vector[1].dy, 0.0, 1e-12);
    gtk_adjustment_set_value(orientmap_editor.strength, 2.5);
    EXPECT_EQ(vector[1].strength, 2.5);
    ui::set_active(ui::find_button(editor, "Vortex2"), true);
    EXPECT_EQ(vector[1].kind, 2);
    // "<<" shows the other vector's values without writing them.
    ui::click(ui::find_button(editor, "<<"));
    EXPECT_EQ(selectedvector, 0);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(editor, "Normal"))));
    // The widgets now show vector 0. If loading them had been taken for an edit, the values of
    // vector 1 could have been overwritten.
    EXPECT_EQ(vector[1].kind, 2);
    EXPECT_EQ(vector[1].strength, 2.5);

    // The exponent changes the field preview at once, pcvals only on Apply.
    const std::vector<uint8_t> field = shown(orientmap_editor.fieldprev);
    gtk_adjustment_set_value(orientmap_editor.strexp, 6.0);
    EXPECT_NE(shown(orientmap_editor.fieldprev), field);
    // Until "Apply", pcvals still has the old exponent and one vector, although the working copy
    // has two.
    EXPECT_EQ(pcvals.orientstrexp, 1.0);
    EXPECT_EQ(pcvals.numorientvector, 1);
    ui::click(ui::find_button(editor, "Apply"));
    EXPECT_TRUE(gtk_widget_get_visible(editor));
    EXPECT_EQ(pcvals.numorientvector, 2);
    EXPECT_EQ(pcvals.orientvector[1].kind, 2);
    EXPECT_DOUBLE_EQ(pcvals.orientstrexp, 6.0);

    // Cancel after more moves keeps the applied record; reopening shows it.
    press(vp, 1, 140, 140);
    ui::set_active(orientmap_editor.voronoi, true);
    ui::click(ui::find_button(editor, "Cancel"));
    // The working copy had moved to 140 / 150, but the record keeps the applied 30 / 150.
    EXPECT_DOUBLE_EQ(pcvals.orientvector[0].x, 30 / 150.0);
    EXPECT_EQ(pcvals.orientvoronoi, 0);
    GtkWidget *again = open_editor(window, "Orientation", "Orientation Map Editor");
    // The window is reused, so its widgets still hold the cancelled state unless opening reloads
    // them from pcvals, which the next checks cover.
    EXPECT_EQ(again, editor);
    EXPECT_DOUBLE_EQ(vector[0].x, 30 / 150.0);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(orientmap_editor.voronoi)));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(orientmap_editor.strexp), 6.0);
    // "OK" writes and hides.
    ui::set_active(orientmap_editor.voronoi, true);
    ui::click(ui::find_button(editor, "OK"));
    EXPECT_FALSE(gtk_widget_get_visible(editor));
    EXPECT_EQ(pcvals.orientvoronoi, 1);
    cancel(window);
  });
}

TEST_F(DialogEditors, SizeEditorTwinsWithoutTheRightButton) {
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *editor = open_editor(window, "Size", "Size Map Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(pcvals.sizetype, 7);
    EXPECT_EQ(ui::find_button(editor, "Vortex"), nullptr);
    EXPECT_EQ(ui::find_labelled(editor, "Angle offset:"), nullptr);
    // Copied by value, so it keeps the old numbers to compare with after the click.
    const size_vector_t before = smvector[0];
    const std::vector<uint8_t> shown_before = shown(sizemap_editor.vectorprev);
    press(sizemap_editor.vectorprev, 3, 10, 10);
    EXPECT_EQ(smvector[0].x, before.x);
    EXPECT_EQ(smvector[0].size, before.size);
    EXPECT_EQ(shown(sizemap_editor.vectorprev), shown_before);
    ui::click(ui::find_button(editor, "Add"));
    ASSERT_EQ(numsmvect, 2);
    EXPECT_EQ(smvector[1].size, 50);
    press(sizemap_editor.vectorprev, 2, 75, 30);
    ASSERT_EQ(numsmvect, 3);
    // The two ways of adding differ: "Add" starts with size 50, the middle button with size 0.
    EXPECT_EQ(smvector[2].size, 0);
    gtk_adjustment_set_value(sizemap_editor.value, 80);
    EXPECT_EQ(smvector[2].size, 80);
    // The selected vector is drawn red at its place.
    guchar rgb[3];
    // The probe is four pixels to the right of the vector's place at (75, 30), so the red mark
    // must reach at least that far.
    kelo_preview_get_pixel(sizemap_editor.vectorprev, 75 + 4, 30, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    ui::click(ui::find_button(editor, "OK"));
    EXPECT_EQ(pcvals.numsizevector, 3);
    EXPECT_EQ(pcvals.sizevector[2].size, 80);
    // Applying a preset reloads an open editor's working copy from the record.
    ui::click(ui::find_button(editor, "Kill"));
    pcvals = defaultpcvals;
    // "Kill" left two vectors in the working copy. Assigning pcvals does not touch that copy;
    // restorevals must replace it with the default record's single vector.
    restorevals();
    EXPECT_EQ(numsmvect, 1);
    EXPECT_EQ(smvector[0].size, 50);
    cancel(window);
  });
}

}  // namespace

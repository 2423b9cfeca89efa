// The "Brush" and "Paper" pages: the gray previews' pixels (gamma, aspect,
// invert), a brush cut from another open image and saved as a PPM file, and
// names too long for the record.
#include <cmath>

#include "brush.h"
#include "dialog_support.h"
#include "pages.h"

namespace {

using namespace brushmill_test;

guchar gray_at(GtkWidget *preview, int x, int y) {
  guchar rgb[3];
  kelo_preview_get_pixel(preview, x, y, rgb);
  return rgb[0];
}

class DialogBrushes : public ::testing::Test {
 protected:
  void SetUp() override { BRUSHMILL_NEEDS_DISPLAY(); }
  InProcessHost host;
};

TEST_F(DialogBrushes, BrushPreviewFollowsGammaAndAspect) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    GtkWidget *brushpage = page(window, "Brush");
    // No stored brush in the list: the first is chosen.
    EXPECT_EQ(name_list_selected(brushlist), "a.pgm");
    EXPECT_STREQ(pcvals.selectedbrush, "Brushes/a.pgm");
    EXPECT_EQ(brushfile, 1);
    // a.pgm is 4 x 2: scaled by 100 / 4 to 100 x 50, centred (25 black rows above).
    struct { int x, y; guchar want; } plain[] = {
        {12, 37, 0}, {37, 37, 60}, {62, 37, 120}, {87, 37, 255},
        {12, 62, 30}, {62, 62, 200}, {87, 62, 10}, {50, 10, 0}, {50, 90, 0}};
    for (const auto &p : plain) EXPECT_EQ(gray_at(brushprev, p.x, p.y), p.want) << p.x << "," << p.y;

    GtkAdjustment *gamma = slider(brushpage, "Gamma:");
    gtk_adjustment_set_value(gamma, 2.0);
    EXPECT_EQ(gray_at(brushprev, 37, 37), (guchar)(int)(255 * std::pow(60 / 255.0, 2.0)));
    EXPECT_EQ(gray_at(brushprev, 87, 37), 255);
    gtk_adjustment_set_value(gamma, 1.0);

    // Aspect 0.5: height (int)(10^0.5 * 2) = 6, scale 100 / 6, so 66 x 100
    // with 17 black columns on the left.
    gtk_adjustment_set_value(slider(brushpage, "Aspect ratio:"), 0.5);
    EXPECT_EQ(gray_at(brushprev, 8, 50), 0);
    EXPECT_EQ(gray_at(brushprev, 17 + 20, 20), 60);
    EXPECT_EQ(gray_at(brushprev, 17 + 60, 80), 10);

    // Another brush resets gamma and aspect; a ".ppm" name is a colour brush.
    name_list_select(brushlist, 1);
    EXPECT_STREQ(pcvals.selectedbrush, "Brushes/c.ppm");
    EXPECT_EQ(gtk_adjustment_get_value(slider(brushpage, "Aspect ratio:")), 0.0);
    EXPECT_EQ(gtk_adjustment_get_value(gamma), 1.0);
    EXPECT_EQ(pcvals.colorbrushes, 1);
    // 2 x 2, red bytes 255, 0 / 0, 128, scaled to 100 x 100.
    EXPECT_EQ(gray_at(brushprev, 25, 25), 255);
    EXPECT_EQ(gray_at(brushprev, 75, 75), 128);
    EXPECT_EQ(gray_at(brushprev, 75, 25), 0);
    cancel(window);
  });
}

TEST_F(DialogBrushes, PaperPreviewScalesAndInverts) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    EXPECT_STREQ(pcvals.selectedpaper, "Paper/p.pgm");
    // 4 x 2 scaled bilinearly by 25 to 100 x 50: grid points hit the pixels.
    struct { int x, y; guchar want; } points[] = {
        {0, 0, 10}, {25, 0, 20}, {50, 0, 30}, {75, 0, 40}, {0, 25, 50}, {75, 25, 80}, {10, 70, 0}};
    for (const auto &p : points) EXPECT_EQ(gray_at(paperprev, p.x, p.y), p.want);
    ui::set_active(ui::find_button(page(window, "Paper"), "Invert"), true);
    EXPECT_EQ(gray_at(paperprev, 0, 0), 245);
    EXPECT_EQ(gray_at(paperprev, 75, 25), 175);
    EXPECT_EQ(gray_at(paperprev, 10, 70), 0);
    cancel(window);
  });
}

// The combo item of the drawable menu whose label ends in "-<id>".
gint menu_index(GtkWidget *combo, int32_t id) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  gint index = 0;
  const std::string suffix = "-" + std::to_string(id);
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter), index++) {
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    const std::string label = text != nullptr ? text : "";
    g_free(text);
    if (label.size() > suffix.size() && label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0)
      return index;
  }
  return -1;
}

TEST_F(DialogBrushes, BrushFromAnotherImageIsCutShownAndSaved) {
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  const Pixels rgb = kelo_testing::make_pixels(KELO_RGB_IMAGE, 9, 7, 5);
  const Pixels gray = kelo_testing::make_pixels(KELO_GRAYA_IMAGE, 5, 3, 6);
  const int32_t rgb_id = host.add_image(rgb, "second.png");
  const int32_t gray_id = host.add_image(gray, "third.png");
  host.set_selection(host.image_of(rgb_id), 1, 2, 6, 4);  // 6 x 4 from (1, 2)
  const std::string saved = resources().file("Brushes/saved.ppm");
  run_dialog(host, drawable, [&](GtkWidget *window) {
    GtkWidget *presetsave = ui::find_button(page(window, "Presets"), "Save current");
    ASSERT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(brushdmenu)), 0);  // "(None)"
    const gint item = menu_index(brushdmenu, rgb_id);
    ASSERT_GT(item, 0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(brushdmenu), item);
    EXPECT_EQ(brushfile, 0);
    EXPECT_EQ(name_list_selected(brushlist), "");
    EXPECT_FALSE(gtk_widget_is_sensitive(presetsave));
    ASSERT_EQ(brushppm.width, 6);
    ASSERT_EQ(brushppm.height, 4);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 6; x++)
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(brushppm.pixels[(y * 6 + x) * 3 + c], rgb.at(x + 1, y + 2)[c]);
    // 6 x 4 shown at 100 x 66 under 17 black rows; the red byte is shown.
    EXPECT_EQ(gray_at(brushprev, 8, 17 + 8), rgb.at(1, 2)[0]);
    EXPECT_EQ(gray_at(brushprev, 50, 5), 0);
    storevals();
    EXPECT_EQ(pcvals.colorbrushes, 1);

    // "Save..." writes it as a PPM file and lists it.
    ui::click(ui::find_button(page(window, "Brush"), "Save..."));
    GtkWidget *chooser = ui::toplevel_with_title("Save brush");
    ASSERT_NE(chooser, nullptr);
    // A name that cannot be created (its folder does not exist).
    EXPECT_FALSE(savebrush_ok("/nonexistent-brushmill/x.ppm"));
    // A failed write keeps the dialog open.
    EXPECT_EQ(savebrushdlg, chooser);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), resources().file("Brushes").c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "saved.ppm");
    ui::pump();
    // The chooser answers OK only once it has loaded the folder (in the
    // background): ask again until it does.
    for (int i = 0; i < 100 && savebrushdlg != nullptr; i++) {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
      ui::pump();
      if (savebrushdlg != nullptr) g_usleep(20000);
    }
    EXPECT_EQ(savebrushdlg, nullptr);
    std::string want = "P6\n6 4\n255\n";
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 6; x++) want.append((const char *)rgb.at(x + 1, y + 2), 3);
    EXPECT_EQ(read_file(saved), want);
    bool listed = false;
    for (gint i = 0; i < name_list_length(brushlist); i++) {
      name_list_select(brushlist, i);
      listed = listed || name_list_selected(brushlist) == "saved.ppm";
    }
    EXPECT_TRUE(listed);
    // A file from the list makes "Save current" usable again.
    EXPECT_EQ(brushfile, 1);
    EXPECT_TRUE(gtk_widget_is_sensitive(presetsave));

    // Gray with alpha: the gray byte in all three channels, not a colour brush.
    gtk_combo_box_set_active(GTK_COMBO_BOX(brushdmenu), menu_index(brushdmenu, gray_id));
    ASSERT_EQ(brushppm.width, 5);
    for (int c = 0; c < 3; c++) EXPECT_EQ(brushppm.pixels[(2 * 5 + 4) * 3 + c], gray.at(4, 2)[0]);
    storevals();
    EXPECT_EQ(pcvals.colorbrushes, 0);
    // "(None)": an empty 10 x 10 black brush.
    gtk_combo_box_set_active(GTK_COMBO_BOX(brushdmenu), 0);
    EXPECT_EQ(brushppm.width, 10);
    EXPECT_EQ(gray_at(brushprev, 50, 50), 0);
    cancel(window);
  });
  std::remove(saved.c_str());
  const std::vector<std::string> messages = host.journal().messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not write"), std::string::npos);
}

TEST_F(DialogBrushes, NamesTooLongForTheRecordAreNotStored) {
  const std::string longname = std::string(92, 'z') + ".pgm";  // "Brushes/" + 96 = 104 bytes
  write_file(resources().file("Brushes/" + longname), pgm(1, 1, {255}));
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 12));
  run_dialog(host, drawable, [](GtkWidget *window) {
    EXPECT_STREQ(pcvals.selectedbrush, "Brushes/a.pgm");
    name_list_select(brushlist, 2);
    EXPECT_STREQ(pcvals.selectedbrush, "Brushes/a.pgm");
    cancel(window);
  });
  std::remove(resources().file("Brushes/" + longname).c_str());
  ASSERT_EQ(host.journal().messages.size(), 1u);
  EXPECT_NE(host.journal().messages[0].find("too long"), std::string::npos);
}

}  // namespace

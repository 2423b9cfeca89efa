// The main preview: black at first, the selection squeezed to 150 x 150 on
// "Reset" (with the checkerboard under transparent parts), a painting on
// "Update", and no second painting, no freed image and no destroyed widget
// touched when "Update", "Reset", "OK" or "Cancel" come while it paints.
#include "brushmill.h"
#include "dialog_support.h"
#include "preview.h"
#include "repaint.h"

namespace {

using namespace brushmill_test;

class DialogPreview : public ::testing::Test {
 protected:
  void SetUp() override { BRUSHMILL_NEEDS_DISPLAY(); }
  InProcessHost host;
};

std::vector<uint8_t> pixel(GtkWidget *preview, int x, int y) {
  std::vector<uint8_t> rgb(3);
  kelo_preview_get_pixel(preview, x, y, rgb.data());
  return rgb;
}

TEST_F(DialogPreview, ResetShowsTheSelectionSqueezedWithTheCheckerboard) {
  // The selection is 15 x 10: every source pixel covers 10 x 15 preview pixels.
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 20, 16, 3);
  const int32_t drawable = host.add_image(input);
  host.set_selection(host.image_of(drawable), 3, 2, 15, 10);
  run_dialog(host, drawable, [&input](GtkWidget *window) {
    for (int y : {0, 75, 149}) EXPECT_EQ(pixel(previewprev, 70, y), (std::vector<uint8_t>{0, 0, 0}));
    ui::click(ui::find_button(window, "Reset"));
    for (int sy = 0; sy < 10; sy++)
      for (int sx = 0; sx < 15; sx++) {
        const int x = sx * 10 + 5, y = sy * 15 + 7;
        const uint8_t *src = input.at(sx + 3, sy + 2);
        const double t = (255 - src[3]) / 255.0;
        const double k = ((x / 16 + y / 16) % 2 == 0) ? 100 : 160;
        std::vector<uint8_t> want(3);
        for (int c = 0; c < 3; c++) {
          int v = src[c];
          if (src[3] != 255) v = (int)((int)(v * (1 - t)) + t * k);
          want[c] = (uint8_t)v;
        }
        ASSERT_EQ(pixel(previewprev, x, y), want) << sx << "," << sy;
      }
    cancel(window);
  });
}

TEST_F(DialogPreview, UpdatePaintsTheSqueezedSelection) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 30, 30, 8);
  const int32_t drawable = host.add_image(input);
  guint32 (*saved_seed)(void) = repaint_seed_hook;
  run_dialog(host, drawable, [saved_seed](GtkWidget *window) {
    repaint_seed_hook = [] { return (guint32)4321; };
    ui::click(ui::find_button(window, "Update"));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(previewbutton)), "Update");
    // The same painting of the same squeezed copy, done here.
    ppm_image want = {0, 0, nullptr};
    copyppm(&infile, &want);
    resize_fast(&want, 150, 150);
    ASSERT_TRUE(repaint(&want, nullptr));
    repaint_seed_hook = saved_seed;
    const std::vector<uint8_t> got = shown(previewprev);
    EXPECT_EQ(std::vector<uint8_t>(want.pixels, want.pixels + 150 * 150 * 3), got);
    killppm(&want);
    // "Reset" goes back to the unpainted copy.
    ui::click(ui::find_button(window, "Reset"));
    EXPECT_NE(shown(previewprev), got);
    cancel(window);
  });
}

// Steps run while the painting processes events: the first progress step.
void during_painting(std::function<void()> steps) {
  ui::when_idle([steps] {
    EXPECT_TRUE(repaint_running());
    steps();
  });
}

TEST_F(DialogPreview, ButtonsDuringAPaintingAreRefusedAndOkStillRuns) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 60, 40, 9);
  const int32_t drawable = host.add_image(input);
  bool stepped = false;
  const gint32 status = run_dialog(host, drawable, [&stepped](GtkWidget *window) {
    GtkWidget *update = ui::find_button(window, "Update");
    ui::click(ui::find_button(window, "Reset"));
    const std::vector<uint8_t> reset = shown(previewprev);
    during_painting([window, update, &stepped, reset] {
      stepped = true;
      const gchar *label = gtk_button_get_label(GTK_BUTTON(update));
      EXPECT_NE(std::string(label).find(" %"), std::string::npos) << label;
      // Neither starts anything, nor touches the images being painted.
      ui::click(ui::find_button(window, "Reset"));
      ui::click(update);
      EXPECT_EQ(shown(previewprev), reset);
      ui::click(ui::find_button(window, "OK"));
    });
    ui::click(update);
  });
  EXPECT_TRUE(stepped);
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(pcvals.run, 1);
  EXPECT_EQ(previewprev, nullptr);
  // The run after the window painted the drawable and stored the values.
  EXPECT_NE(host.pixels(drawable).data, input.data);
  EXPECT_TRUE(host.stored(BRUSHMILL_DATA_KEY).has_value());
}

TEST_F(DialogPreview, CancelDuringAPaintingEndsTheRunUntouched) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 60, 40, 10);
  const int32_t drawable = host.add_image(input);
  bool stepped = false;
  const gint32 status = run_dialog(host, drawable, [&stepped](GtkWidget *window) {
    during_painting([window, &stepped] {
      stepped = true;
      gtk_widget_destroy(window);  // as the window manager's close would
    });
    ui::click(ui::find_button(window, "Update"));
  });
  EXPECT_TRUE(stepped);
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(pcvals.run, 0);
  EXPECT_EQ(host.pixels(drawable).data, input.data);
  EXPECT_FALSE(host.stored(BRUSHMILL_DATA_KEY).has_value());
}

}  // namespace

// The row-by-row preview: what draw_row leaves in the backing image.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

using RGB = std::array<int, 3>;

// Widens the bytes to int, so a failed comparison prints numbers and not characters.
RGB pixel(GtkWidget *preview, int x, int y) {
  guchar rgb[3];
  kelo_preview_get_pixel(preview, x, y, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

// Two previews of 4 by 3, one colour and one gray, both black until a test draws.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    color = kelo_preview_new(KELO_PREVIEW_COLOR, 4, 3);
    gray = kelo_preview_new(KELO_PREVIEW_GRAYSCALE, 4, 3);
    // The previews have no parent, so the fixture takes their floating references. TearDown then
    // destroys each and drops that reference.
    g_object_ref_sink(color);
    g_object_ref_sink(gray);
  }
  void TearDown() override {
    gtk_widget_destroy(color);
    g_object_unref(color);
    gtk_widget_destroy(gray);
    g_object_unref(gray);
  }
  // Pixel i of a row is (10 i + 1, 10 i + 2, 10 i + 3).
  static std::vector<guchar> rgb_row(int n) {
    // Each byte of the short rows used here is different, so a shifted pixel or swapped channel
    // shows up in the comparison.
    std::vector<guchar> row;
    for (int i = 0; i < n; i++)
      for (int c = 1; c <= 3; c++) row.push_back(static_cast<guchar>(10 * i + c));
    return row;
  }
  GtkWidget *color = nullptr, *gray = nullptr;
};

TEST_F(PreviewTest, SizeAndInitialBlack) {
  EXPECT_EQ(kelo_preview_get_width(color), 4);
  EXPECT_EQ(kelo_preview_get_height(color), 3);
  gint w = 0, h = 0;
  gtk_widget_get_size_request(color, &w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  // The events are selected by the preview itself, since the test never asks for them.
  EXPECT_TRUE(gtk_widget_get_events(color) & GDK_BUTTON_PRESS_MASK);
  EXPECT_EQ(pixel(color, 3, 2), (RGB{0, 0, 0}));
}

TEST_F(PreviewTest, DrawRowStoresColourAndGrayPixels) {
  std::vector<guchar> row = rgb_row(4);
  kelo_preview_draw_row(color, row.data(), 0, 1, 4);
  for (int x = 0; x < 4; x++) EXPECT_EQ(pixel(color, x, 1), (RGB{10 * x + 1, 10 * x + 2, 10 * x + 3}));
  // Only row 1 was drawn, so the rows above and below must still be black.
  EXPECT_EQ(pixel(color, 0, 0), (RGB{0, 0, 0}));
  EXPECT_EQ(pixel(color, 0, 2), (RGB{0, 0, 0}));

  const guchar g[4] = {0, 77, 200, 255};
  kelo_preview_draw_row(gray, g, 0, 2, 4);
  // One source byte per pixel, read back as three equal channels.
  for (int x = 0; x < 4; x++) EXPECT_EQ(pixel(gray, x, 2), (RGB{g[x], g[x], g[x]}));
}

TEST_F(PreviewTest, RowsAreClippedToThePreview) {
  // Column i shows source pixel i - x if that lies in 0..width-1 and the row exists. With x -2 and
  // width 4, column 0 shows pixel 2 and column 2 would need pixel 4, so it stays black.
  struct Case {
    int x, y, width;
    std::vector<int> drawn_from;  // for each preview column: source pixel, or -1
  } cases[] = {
      {-2, 0, 4, {2, 3, -1, -1}},    // starts left of the preview
      {3, 0, 5, {-1, -1, -1, 0}},    // runs past the right edge
      {-1, 0, 6, {1, 2, 3, 4}},      // both
      {1, 0, 2, {-1, 0, 1, -1}},     // inside
      {0, -1, 4, {-1, -1, -1, -1}},  // row above
      {0, 3, 4, {-1, -1, -1, -1}},   // row below
      {4, 0, 3, {-1, -1, -1, -1}},   // right of it
      {-5, 0, 5, {-1, -1, -1, -1}},  // ends at column 0
      {0, 0, 0, {-1, -1, -1, -1}},   // empty
      {0, 0, -3, {-1, -1, -1, -1}},  // negative width
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " width " << c.width);
    // A new preview for each case, so pixels of an earlier one cannot pass for a result.
    GtkWidget *p = kelo_preview_new(KELO_PREVIEW_COLOR, 4, 3);
    g_object_ref_sink(p);
    // At least one pixel, so that data() points to something for empty and negative widths.
    std::vector<guchar> row = rgb_row(c.width > 0 ? c.width : 1);
    kelo_preview_draw_row(p, row.data(), c.x, c.y, c.width);
    for (int x = 0; x < 4; x++) {
      int s = c.drawn_from[x];
      RGB expected = s < 0 ? RGB{0, 0, 0} : RGB{10 * s + 1, 10 * s + 2, 10 * s + 3};
      // A row outside the preview cannot be read back, so row 0 is checked to have stayed black.
      EXPECT_EQ(pixel(p, x, c.y >= 0 && c.y < 3 ? c.y : 0), expected) << "column " << x;
    }
    gtk_widget_destroy(p);
    g_object_unref(p);
  }
}

TEST_F(PreviewTest, ExtremeArgumentsAreSafe) {
  std::vector<guchar> row = rgb_row(4);
  // x + width overflows an int; only the first columns of the source exist.
  kelo_preview_draw_row(color, row.data(), INT_MAX - 1, 0, INT_MAX);
  kelo_preview_draw_row(color, row.data(), INT_MIN, 0, 4);
  // A null row draws nothing.
  kelo_preview_draw_row(color, nullptr, 0, 0, 4);
  kelo_preview_redraw_band(color, INT_MIN, INT_MAX);
  kelo_preview_redraw_band(color, 2, INT_MAX);
  kelo_preview_redraw(color);
  // Reading outside the preview gives black. The pixel at (0, 0) shows that none of the calls
  // above drew there.
  EXPECT_EQ(pixel(color, -1, 0), (RGB{0, 0, 0}));
  EXPECT_EQ(pixel(color, 4, 0), (RGB{0, 0, 0}));
  EXPECT_EQ(pixel(color, 0, 0), (RGB{0, 0, 0}));
  // Sides outside 1..16384 are clamped.
  GtkWidget *p = kelo_preview_new(KELO_PREVIEW_COLOR, 0, 100000);
  g_object_ref_sink(p);
  // 0 is raised to 1 and 100000 is cut to 16384.
  EXPECT_EQ(kelo_preview_get_width(p), 1);
  EXPECT_EQ(kelo_preview_get_height(p), 16384);
  gtk_widget_destroy(p);
  g_object_unref(p);
}

TEST_F(PreviewTest, ShownPreviewPaintsItsImage) {
  // Through GTK's own drawing: the widget renders the backing image.
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window adds its own reference to the one the fixture holds.
  gtk_container_add(GTK_CONTAINER(window), color);
  std::vector<guchar> row = rgb_row(4);
  for (int y = 0; y < 3; y++) kelo_preview_draw_row(color, row.data(), 0, y, 4);
  gtk_widget_show_all(window);
  kt::pump();
  GtkAllocation a;
  gtk_widget_get_allocation(color, &a);
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.height, 3);
  cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
  cairo_t *cr = cairo_create(out);
  gtk_widget_draw(color, cr);
  cairo_destroy(cr);
  // Finishes pending drawing, which cairo asks for before the pixels are read directly.
  cairo_surface_flush(out);
  const guint32 *data = reinterpret_cast<const guint32 *>(cairo_image_surface_get_data(out));
  // RGB24 keeps a pixel in a 32-bit word with the top byte unused, hence the mask. Word 2 is
  // column 2 of row 0, drawn as (21, 22, 23).
  EXPECT_EQ(data[2] & 0xffffff, (21u << 16) | (22u << 8) | 23u);
  cairo_surface_destroy(out);
  // Taken out first, so destroying the window does not destroy the preview. That is left to
  // TearDown.
  gtk_container_remove(GTK_CONTAINER(window), color);
  gtk_widget_destroy(window);
}

}  // namespace

/*
 * Checks the generated 200 x 72 logo, an image of palette indices with a 256-entry RGB palette.
 * The name is found by scanning for pure white pixels, and their bounding box is compared with the
 * size and position the text should have. An empty name leaves only the coloured band.
 */
#include "logo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct Box {
  // The box starts inside out, so the first white pixel sets all four sides; x1 stays -1 when
  // there is none.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Box white_box(const Logo &logo) {
  Box b;
  for (int y = 0; y < logo_height; y++)
    for (int x = 0; x < logo_width; x++) {
      const guint8 *rgb = &logo.palette_data[3 * logo.header_data[y * logo_width + x]];
      if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
    }
  return b;
}

TEST(Logo, PaletteImageWithTheNameCentred) {
  for (const char *name : {"XENOTONE", "XENOTONE2"}) {
    Logo logo = make_logo(name);
    ASSERT_EQ(logo.header_data.size(), (size_t)200 * 72);
    ASSERT_EQ(logo.palette_data.size(), (size_t)256 * 3);
    Box b = white_box(logo);
    // For the eight letters of XENOTONE this is 8 * 18 - 3 = 141, as the last letter has no gap
    // after it.
    int text_width = (int)strlen(name) * 18 - 3;  // 5 x 7 glyphs scaled 3, one column apart
    EXPECT_EQ(b.x1 - b.x0 + 1, text_width) << name;
    EXPECT_EQ(b.y1 - b.y0 + 1, 21) << name;
    // Comparing sums avoids halves: 141 columns in 200 leave 59, so the margins are 29 and 30 and
    // the sum is off by 1.
    EXPECT_LE(std::abs((b.x0 + b.x1) - (logo_width - 1)), 1) << name;
    EXPECT_LE(std::abs((b.y0 + b.y1) - (logo_height - 1)), 1) << name;
  }
  EXPECT_NE(make_logo("XENOTONE").header_data, make_logo("XENOTONE2").header_data);
}

TEST(Logo, BandIsColourful) {
  Logo logo = make_logo("");
  // Along the band's centre line the colour changes from column to column.
  int changes = 0;
  for (int x = 1; x < logo_width; x++) {
    int y = (int)(logo_height / 2.0 + 14.0 * std::sin(2.0 * M_PI * x / 100.0));
    changes += logo.header_data[y * logo_width + x] != logo.header_data[y * logo_width + x - 1];
  }
  EXPECT_GT(changes, 100);
  EXPECT_EQ(white_box(logo).x1, -1);  // no name, no white
}

}  // namespace

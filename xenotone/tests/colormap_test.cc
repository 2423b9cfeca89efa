/*
 * Pins down the colour map at three levels: the curve for one channel value, transform on a whole
 * pixel, and the lookup tables that xenotone_render_row applies to rows. The curve is checked
 * against worked numbers and a separate reference, then the tables are checked against transform.
 * A change to the curve therefore has to keep all three in step.
 */
#include "colormap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reference.h"

namespace {

using xenotone_test::xenotone_reference;

// At v = 255 the sine is that of 127/128 pi, about 0.0245, so 1.0245 * 128 = 131.1 is cut to 131.
TEST(XenotoneMap, WorkedValuesAtStretch128) {
  struct Case {
    int mode, v, out;
  } cases[] = {
      {0, 0, 127},   // sin(-pi) is a hair below zero
      {0, 64, 0},    {0, 128, 128}, {0, 192, 255},  // 256 clipped
      {0, 255, 131}, {1, 0, 0},     {1, 64, 128},   {1, 128, 255},  // 256 clipped
      {1, 255, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(xenotone_map_channel(c.v, 128.0, c.mode), c.out) << "mode " << c.mode << " v " << c.v;
}

TEST(XenotoneMap, EveryValueFollowsTheCurve) {
  // Covers fractions, negative stretches, products far outside 16 bits and NaN.
  const double stretches[] = {0.0,  1.0,    7.5,  64.0, 127.0, 127.9, 128.0,
                              -1.0, -128.0, 1e5, 1e300, -1e300, NAN};
  for (int mode = 0; mode <= 2; mode++)
    for (double s : stretches)
      for (int v = 0; v < 256; v++)
        ASSERT_EQ(xenotone_map_channel(v, s, mode), xenotone_reference(v, s, mode))
            << "mode " << mode << " stretch " << s << " v " << v;
}

TEST(XenotoneMap, StretchActsAsItsIntegerPart) {
  for (int mode = 0; mode <= 1; mode++)
    for (int v = 0; v < 256; v++) {
      EXPECT_EQ(xenotone_map_channel(v, 127.9, mode), xenotone_map_channel(v, 127.0, mode));
      EXPECT_EQ(xenotone_map_channel(v, 0.0, mode), 0);
      EXPECT_EQ(xenotone_map_channel(v, 0.99, mode), 0);
    }
}

TEST(XenotoneMap, ModesOtherThanSineAndCosineLeaveTheValue) {
  for (int mode : {2, 3, -1, 127})
    for (int v = 0; v < 256; v++) EXPECT_EQ(xenotone_map_channel(v, 128.0, mode), v);
}

TEST(XenotoneMap, ExtremeStretchesSaturateInsteadOfOverflowing) {
  // v = 192 in sine mode: curve + 1 == 2; v = 64: exactly 0.
  EXPECT_EQ(xenotone_map_channel(192, 1e300, 0), 32767);
  EXPECT_EQ(xenotone_map_channel(192, -1e300, 0), -32768);
  EXPECT_EQ(xenotone_map_channel(192, INFINITY, 0), 32767);
  EXPECT_EQ(xenotone_map_channel(64, INFINITY, 0), 0);  // inf * 0 is NaN
  EXPECT_EQ(xenotone_map_channel(192, NAN, 0), 0);
  EXPECT_EQ(xenotone_map_channel(128, NAN, 1), 0);
  // In range, the 16-bit result is kept and its low byte is what a pixel gets.
  EXPECT_EQ(xenotone_map_channel(192, 200.0, 0), 400);
  XenotoneValues vals;
  vals.redstretch = 200.0;
  vals.redmode = 0;
  vals.greenstretch = -100.0;
  vals.greenmode = 0;
  ChannelTables t = xenotone_tables(vals);
  // The table keeps the low byte and does not clip: 400 becomes 144, and -200 becomes 56.
  EXPECT_EQ(t.table[0][192], 400 & 0xff);
  EXPECT_EQ(t.table[1][192], (-200) & 0xff);
}

// Every byte of every channel, through the tables, matches transform on the
// pixel; the channels get different values so a swapped table shows.
TEST(XenotoneMap, TablesMatchTransformForEveryModeAndStretch) {
  const double stretches[] = {0.0, 1.0, 64.0, 127.9, 128.0, -77.0, 300.0, NAN};
  for (int rm = 0; rm <= 2; rm++)
    for (int gm = 0; gm <= 2; gm++)
      for (int bm = 0; bm <= 2; bm++)
        for (double s : stretches) {
          // A stretch of 128 gives the channels 128, 67 and 0.
          XenotoneValues vals{s, s / 2 + 3, 128.0 - s, rm, gm, bm};
          ChannelTables t = xenotone_tables(vals);
          for (unsigned bpp : {3u, 4u}) {
            // The 0xee fill makes a byte that was never written show up. Each colour channel of
            // src takes all 256 values once, the third because 7 is odd.
            std::vector<guchar> src(256 * bpp), dst(256 * bpp, 0xee);
            for (int i = 0; i < 256; i++) {
              src[i * bpp] = (guchar)i;
              src[i * bpp + 1] = (guchar)(255 - i);
              src[i * bpp + 2] = (guchar)(i * 7 + 3);
              if (bpp == 4) src[i * bpp + 3] = (guchar)(i ^ 0x5a);
            }
            xenotone_render_row(src.data(), dst.data(), 256, bpp, t);
            for (int i = 0; i < 256; i++) {
              // transform works on 16-bit values that may leave the byte range, so its results are
              // cut to their low byte before comparing.
              gint16 r = src[i * bpp], g = src[i * bpp + 1], b = src[i * bpp + 2];
              transform(&r, &g, &b, vals);
              ASSERT_EQ(dst[i * bpp], (guchar)r) << "pixel " << i << " stretch " << s;
              ASSERT_EQ(dst[i * bpp + 1], (guchar)g) << "pixel " << i << " stretch " << s;
              ASSERT_EQ(dst[i * bpp + 2], (guchar)b) << "pixel " << i << " stretch " << s;
              if (bpp == 4) {
          ASSERT_EQ(dst[i * bpp + 3], src[i * bpp + 3]);
        }
            }
          }
        }
}

TEST(XenotoneMap, DefaultsOnBlackAndWhite) {
  XenotoneValues defaults;
  ChannelTables t = xenotone_tables(defaults);
  guchar px[] = {0, 0, 0, 200, 255, 255, 255, 17};
  xenotone_render_row(px, px, 2, 4, t);  // in place, RGBA
  // Red follows the cosine, which is 0 at both ends, while green and blue follow the sine with 127
  // and 131. Alpha stays 200 and 17.
  const guchar expected[] = {0, 127, 127, 200, 0, 131, 131, 17};
  for (int i = 0; i < 8; i++) EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(XenotoneMap, AllModesNoneLeaveThePicture) {
  // A stretch of 0 would blacken a channel in modes 0 and 1, so an unchanged picture shows that
  // mode 2 ignores the stretch.
  XenotoneValues none{128.0, 0.0, -5.0, 2, 2, 2};
  ChannelTables t = xenotone_tables(none);
  std::vector<guchar> row(3 * 256);
  for (size_t i = 0; i < row.size(); i++) row[i] = (guchar)(i * 31 + i / 3);
  std::vector<guchar> out(row.size());
  xenotone_render_row(row.data(), out.data(), 256, 3, t);
  EXPECT_EQ(out, row);
}

}  // namespace

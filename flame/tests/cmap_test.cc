// The built-in colormaps and the HSV conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "cmap.h"
#include "random.h"

namespace {

TEST(Cmap, GetCmapIndexRules) {
  struct Case {
    // A request inside 0..83 is used as it stands, and larger ones wrap by the remainder: 84 gives
    // 0, 170 gives 2 and G_MAXINT32 gives 43. Negative requests other than -1 fall back to map 0.
    int index, used;
  } cases[] = {{0, 0}, {5, 5}, {83, 83}, {84, 0}, {170, 2}, {-5, 0}, {-2, 0}, {G_MININT32, 0},
               {G_MAXINT32, G_MAXINT32 % 84}};
  for (const Case &c : cases) {
    double out[256][3];
    EXPECT_EQ(get_cmap(c.index, out, 256), c.used) << c.index;
    for (int e = 0; e < 256; e++)
      for (int ch = 0; ch < 3; ch++)
        ASSERT_EQ(out[e][ch], the_cmaps()[c.used][e][ch] / 255.0) << c.index << " entry " << e;
  }
  // -1 takes one draw of the generator.
  flame_random_set_seed(31);
  // The expected value is drawn from GLib's own generator, so this relies on flame_random_set_seed
  // seeding that one too. Seeding again below rewinds the sequence, so get_cmap meets the same
  // first draw.
  const int expected = g_random_int_range(0, 0x7fffffff) % 84;
  flame_random_set_seed(31);
  double out[256][3];
  EXPECT_EQ(get_cmap(-1, out, 256), expected);
}

// Entry i comes from source entry i * 256 / n, rounded down and not interpolated: n = 3 reads
// entries 0, 85 and 170, and n = 100 ends at 253.
TEST(Cmap, ResamplingTakesTheLowerNeighbour) {
  for (int n : {128, 100, 3}) {
    std::vector<double> out(3 * n);
    get_cmap(7, (double(*)[3])out.data(), n);
    for (int i = 0; i < n; i++)
      for (int ch = 0; ch < 3; ch++)
        ASSERT_EQ(out[3 * i + ch], the_cmaps()[7][i * 256 / n][ch] / 255.0) << n << ": " << i;
  }
}

TEST(Cmap, BuiltInMapsAreSmoothAndDistinct) {
  std::set<std::vector<int>> seen;
  for (int m = 0; m < NCMAPS; m++) {
    std::vector<int> map;
    int range = 0;
    for (int e = 0; e < 256; e++)
      for (int ch = 0; ch < 3; ch++) {
        map.push_back(the_cmaps()[m][e][ch]);
        // Entry 0 has no predecessor, and the step from entry 255 back to 0 is not limited.
        if (e > 0) {
          ASSERT_LE(std::abs(the_cmaps()[m][e][ch] - the_cmaps()[m][e - 1][ch]), 16)
              << "map " << m << " entry " << e;
        }
      }
    for (int ch = 0; ch < 3; ch++) {
      int lo = 255, hi = 0;
      for (int e = 0; e < 256; e++)
        lo = std::min<int>(lo, the_cmaps()[m][e][ch]), hi = std::max<int>(hi, the_cmaps()[m][e][ch]);
      // The widest channel decides, so a map may hold its other channels constant.
      range = std::max(range, hi - lo);
    }
    EXPECT_GE(range, 96) << "map " << m << " spans a visible range";
    // The insertion fails only if all 768 values equal those of an earlier map.
    EXPECT_TRUE(seen.insert(map).second) << "map " << m << " repeats another";
  }
}

TEST(Cmap, HsvConversions) {
  struct Case {
    double rgb[3], hsv[3];
  } cases[] = {
      {{1, 0, 0}, {0, 1, 1}},   {{0, 0, 1}, {4, 1, 1}},     {{0.5, 0.5, 0.5}, {0, 0, 0.5}},
      {{0, 1, 0}, {2, 1, 1}},   {{1, 0, 1}, {5, 1, 1}},     {{0, 0, 0}, {0, 0, 0}},
      {{1, 0.5, 0}, {0.5, 1, 1}},
  };
  for (const Case &c : cases) {
    double hsv[3], rgb[3];
    rgb2hsv(c.rgb, hsv);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(hsv[i], c.hsv[i]) << c.rgb[0] << c.rgb[1] << c.rgb[2];
    // The input is the table's HSV, not the result above, so an error in one conversion cannot
    // cancel one in the other.
    hsv2rgb(c.hsv, rgb);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rgb[i], c.rgb[i]);
  }
  // The hue wraps by whole turns, also for hues far outside 0..6.
  const double wrapped[][3] = {{6.5, 1, 1}, {-5.5, 1, 1}, {0.5 + 6 * 1e6, 1, 1}, {NAN, 0, 0.25}};
  const double expected[][3] = {{1, 0.5, 0}, {1, 0.5, 0}, {1, 0.5, 0}, {0.25, 0.25, 0.25}};
  for (int k = 0; k < 4; k++) {
    double rgb[3];
    hsv2rgb(wrapped[k], rgb);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], expected[k][i], 1e-9) << k;
  }
  double rgb[3];
  // Doubles this large lie much further apart than one turn of 6, so no particular hue can be
  // expected, only a largest channel equal to the value 1.
  const double huge[3] = {1e300, 1, 1};
  hsv2rgb(huge, rgb);  // ends, with some colour of full value
  EXPECT_DOUBLE_EQ(std::max({rgb[0], rgb[1], rgb[2]}), 1.0);
  // Round trips of the built-in colours.
  for (int e = 0; e < 256; e += 5) {
    double in[3], hsv[3], out[3];
    for (int i = 0; i < 3; i++) in[i] = the_cmaps()[12][e][i] / 255.0;
    rgb2hsv(in, hsv);
    EXPECT_GE(hsv[0], 0.0);
    EXPECT_LT(hsv[0], 6.0);
    hsv2rgb(hsv, out);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], in[i], 1e-12);
  }
}

}  // namespace

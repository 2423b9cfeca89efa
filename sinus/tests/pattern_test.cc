/*
 * Checks the arithmetic of the pattern without a host: the blend curves, the coefficients drawn
 * from the seed, the pixel blocks, the preview size and the cleaning of settings. The drawing
 * tests fill a SinusVals, turn it into SinusParams with prepare_coef, set width and height, and
 * only then call a block function. Coefficients and pixels are compared with sinus_reference,
 * which works them out separately from the same settings. Those comparisons are mostly exact, so a
 * change in the order of random draws or of floating-point sums can fail a test even if the
 * picture looks the same.
 */
#include "pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "preview.h"
#include "reference.h"

namespace {

namespace ref = sinus_reference;

// The two colours differ in each channel, so a swap of foreground and background shows in
// ColourSources.
const guchar kForeground[3] = {10, 20, 30};
const guchar kBackground[3] = {200, 150, 100};

// Ignores v.colors and takes col1 and col2 as start and end, which is right only while the chosen
// colours are the source. ColourSources covers the other sources with numbers of its own.
ref::Settings settings_of(const SinusVals &v) {
  ref::Settings s;
  s.xscale = v.xscale;
  s.yscale = v.yscale;
  s.complex = v.complex;
  s.blend_power = v.blend_power;
  s.seed = v.seed;
  s.tiling = v.tiling;
  s.perturb = v.perturb;
  s.blend = v.blend;
  for (int i = 0; i < 4; i++) {
    s.from[i] = v.col1[i];
    s.to[i] = v.col2[i];
  }
  return s;
}

// The curves repeat with period 1, also below zero: linear(-0.25) has the fraction -0.25, which is
// moved up to 0.75. bilinear goes up and down again, so 2.875 has the fraction 0.875 and gives 2 -
// 2 * 0.875 = 0.25.
TEST(BlendCurves, WorkedValues) {
  struct Case {
    double (*curve)(double);
    double v, expected;
  } cases[] = {
      {linear, 0.0, 0.0},    {linear, 0.25, 0.25},   {linear, 1.75, 0.75},
      {linear, -0.25, 0.75}, {linear, -1.0, 0.0},    {linear, 3.0, 0.0},
      {bilinear, 0.0, 0.0},  {bilinear, 0.25, 0.5},  {bilinear, 0.5, 1.0},
      {bilinear, 0.75, 0.5}, {bilinear, -0.25, 0.5}, {bilinear, 2.875, 0.25},
      {cosinus, 0.0, 0.0},   {cosinus, 0.5, 1.0},    {cosinus, 1.0, 0.0},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(c.curve(c.v), c.expected) << c.v;
  // These two get a tolerance because the sine is taken at a rounded multiple of pi: at 0.25 the
  // exact curve has sin(pi) = 0, which floating point only comes close to.
  EXPECT_NEAR(cosinus(0.25), 0.5, 1e-15);
  EXPECT_NEAR(cosinus(0.125), 0.5 - 0.5 * std::sqrt(0.5), 1e-15);
}

TEST(PrepareCoef, DrawsNineCoefficientsFromTheSeed) {
  struct Case {
    int seed, tiling, perturb;
    double xscale, yscale;
  } cases[] = {{42, 1, 1, 15, 15},    {42, 0, 1, 15, 15}, {42, 1, 0, 15, 15},
               {42, 0, 0, 3.5, 70},   {-7, 1, 1, 99, 0.5}, {0, 0, 1, 0.0001, 100},
               {123456, 1, 1, 100, 100}};
  for (const Case &c : cases) {
    SinusVals v = sinus_default_vals;
    v.seed = c.seed;
    v.tiling = c.tiling;
    v.perturb = c.perturb;
    v.xscale = c.xscale;
    v.yscale = c.yscale;
    SinusParams p;
    prepare_coef(&p, v, FALSE, kForeground, kBackground);
    // The reference seeds the generator again itself, so the draws made by prepare_coef just
    // before don't shift its sequence.
    ref::Coefficients k = ref::coefficients(settings_of(v));
    // Same layout as the reference: one row for each wave, holding x factor, y factor and phase.
    const double got[3][3] = {{p.c11, p.c12, p.c13}, {p.c21, p.c22, p.c23}, {p.c31, p.c32, p.c33}};
    for (int w = 0; w < 3; w++)
      for (int i = 0; i < 3; i++) EXPECT_EQ(got[w][i], k.c[w][i]) << c.seed << " c" << w + 1 << i + 1;
  }
}

TEST(PrepareCoef, PerturbOffConsumesTheSameDraws) {
  SinusVals v = sinus_default_vals;
  // Without tiling the raw factors are compared. Rounded to whole turns, different factors could
  // become equal or 0, and the checks would say little.
  v.tiling = 0;
  SinusParams on, off;
  prepare_coef(&on, v, FALSE, kForeground, kBackground);
  v.perturb = 0;
  prepare_coef(&off, v, FALSE, kForeground, kBackground);
  // The three switched-off factors still use up their draws. If the first one were skipped, c12
  // would be made from draw 1 instead of draw 2, and the pattern of a seed would change in more
  // than these factors.
  EXPECT_EQ(off.c11, 0.0);
  EXPECT_EQ(off.c21, 0.0);
  EXPECT_EQ(off.c32, 0.0);
  EXPECT_NE(on.c11, 0.0);
  EXPECT_EQ(off.c12, on.c12);
  EXPECT_EQ(off.c13, on.c13);
  EXPECT_EQ(off.c22, on.c22);
  EXPECT_EQ(off.c23, on.c23);
  EXPECT_EQ(off.c31, on.c31);
  EXPECT_EQ(off.c33, on.c33);
}

// Tiling rounds c / 2pi + 0.5 toward zero: a factor of -1.2 turns gives 0,
// not -2 pi. Run over enough seeds that such a factor occurs.
TEST(PrepareCoef, TilingTruncatesTowardZero) {
  int toward_zero_cases = 0;
  for (int seed = 1; seed <= 60; seed++) {
    SinusVals v = sinus_default_vals;
    v.seed = seed;
    v.tiling = 0;
    SinusParams raw, tiled;
    prepare_coef(&raw, v, FALSE, kForeground, kBackground);
    v.tiling = 1;
    prepare_coef(&tiled, v, FALSE, kForeground, kBackground);
    const double before[6] = {raw.c11, raw.c12, raw.c21, raw.c22, raw.c31, raw.c32};
    const double after[6] = {tiled.c11, tiled.c12, tiled.c21, tiled.c22, tiled.c31, tiled.c32};
    for (int i = 0; i < 6; i++) {
      const double turns = before[i] / ref::two_pi + 0.5;
      // Worked example: a factor of 10 is 1.59 turns, plus 0.5 is 2.09, cut to 2, so the result is
      // 4 pi. The product is formed in the same order as in the reference, since the comparison is
      // exact.
      EXPECT_EQ(after[i], 2 * std::trunc(turns) * ref::pi);
      // The two roundings differ only for negative values that are not whole: -0.7 gives 0 when
      // cut and -1 when floored.
      if (std::trunc(turns) != std::floor(turns)) toward_zero_cases++;
    }
    // Phases are not rounded: a phase shifts a wave by the same amount everywhere and has no
    // influence on whether the edges meet.
    EXPECT_EQ(tiled.c13, raw.c13);
    EXPECT_EQ(tiled.c23, raw.c23);
    EXPECT_EQ(tiled.c33, raw.c33);
  }
  // Without such a case the loop would pass for floor as well and prove nothing about the
  // direction.
  EXPECT_GT(toward_zero_cases, 0);
}

TEST(PrepareCoef, ColourSources) {
  // Source 0 or a gray drawable runs from white to black, source 1 from background to foreground,
  // and other values, 7 and -1 included, use col1 and col2. Alpha comes from col1 and col2 in each
  // case. With source 1, red starts at 200 and its difference is 10 - 200 = -190.
  struct Case {
    gboolean gray;
    int colors;
    guchar col1[4], col2[4];
    int color[4], d[4];
  } cases[] = {
      // colour 1 first (J = 0), then colour 2 minus colour 1
      {FALSE, 2, {255, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {-255, -255, 255, 0}},
      {FALSE, 0, {1, 2, 3, 40}, {4, 5, 6, 200}, {255, 255, 255, 40}, {-255, -255, -255, 160}},
      {TRUE, 2, {1, 2, 3, 40}, {4, 5, 6, 200}, {255, 255, 255, 40}, {-255, -255, -255, 160}},
      {TRUE, 1, {1, 2, 3, 0}, {4, 5, 6, 255}, {255, 255, 255, 0}, {-255, -255, -255, 255}},
      {FALSE, 1, {1, 2, 3, 50}, {4, 5, 6, 20}, {200, 150, 100, 50}, {-190, -130, -70, -30}},
      {FALSE, 7, {9, 8, 7, 6}, {1, 2, 3, 4}, {9, 8, 7, 6}, {-8, -6, -4, -2}},
      {FALSE, -1, {9, 8, 7, 6}, {1, 2, 3, 4}, {9, 8, 7, 6}, {-8, -6, -4, -2}},
  };
  for (const Case &c : cases) {
    SinusVals v = sinus_default_vals;
    v.colors = c.colors;
    for (int i = 0; i < 4; i++) {
      v.col1[i] = c.col1[i];
      v.col2[i] = c.col2[i];
    }
    SinusParams p;
    prepare_coef(&p, v, c.gray, kForeground, kBackground);
    const int d[4] = {p.dr, p.dg, p.db, p.da};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(p.color[i], c.color[i]) << c.colors << " channel " << i;
      EXPECT_EQ(d[i], c.d[i]) << c.colors << " channel " << i;
    }
  }
}

// Blend numbers outside 0 to 2 fall back to linear. The exponent is e to the power of blend_power,
// so 0 leaves the curve as it is and negative settings still give a positive exponent.
TEST(PrepareCoef, BlendCurveAndExponent) {
  const struct {
    int blend;
    double (*curve)(double);
  } cases[] = {{0, linear}, {1, bilinear}, {2, cosinus}, {3, linear}, {-1, linear}};
  for (const auto &c : cases) {
    SinusVals v = sinus_default_vals;
    v.blend = c.blend;
    v.blend_power = 0.5;
    SinusParams p;
    prepare_coef(&p, v, FALSE, kForeground, kBackground);
    EXPECT_EQ(p.blend_func, c.curve) << c.blend;
    EXPECT_EQ(p.blend_exponent, std::exp(0.5));
  }
}

// The compute functions against the plain per-pixel formula, on a piece in
// the middle of a larger area with padded rows, for every pixel size.
TEST(ComputeBlock, MatchesThePlainFormula) {
  // The two extreme powers test the ends of the exponent: e^1000 overflows to infinity, so J is 0
  // wherever the curve is below 1, while e^-1000 underflows to 0, so pow gives 1 even where the
  // curve is 0.
  struct Case {
    const char *name;
    void (*edit)(SinusVals &);
  } cases[] = {
      {"defaults", [](SinusVals &) {}},
      {"untiled", [](SinusVals &v) { v.tiling = 0; }},
      {"ideal", [](SinusVals &v) { v.perturb = 0; }},
      {"ideal untiled", [](SinusVals &v) { v.perturb = 0; v.tiling = 0; v.seed = 3; }},
      {"bilinear", [](SinusVals &v) { v.blend = 1; v.complex = 2.5; }},
      {"sinusoidal", [](SinusVals &v) { v.blend = 2; v.blend_power = -1.3; }},
      {"power", [](SinusVals &v) { v.blend_power = 2.2; v.xscale = 0.3; }},
      {"negative complex", [](SinusVals &v) { v.complex = -3.7; v.seed = -99; }},
      {"complex 0", [](SinusVals &v) { v.complex = 0; v.blend = 2; }},
      {"huge power", [](SinusVals &v) { v.blend_power = 1000; }},
      {"tiny power", [](SinusVals &v) { v.blend_power = -1000; }},
      {"translucent", [](SinusVals &v) { v.col1[3] = 10; v.col2[3] = 230; v.col2[0] = 90; }},
      // A huge complexity turns a last-bit difference in the wave mix into
      // different bytes, so any change in the order of the sums shows.
      {"amplified", [](SinusVals &v) { v.complex = 1e13; v.tiling = 0; }},
      {"amplified tiled", [](SinusVals &v) { v.complex = 1e13; }},
      {"amplified ideal", [](SinusVals &v) { v.complex = 1e13; v.perturb = 0; v.tiling = 0; }},
      {"amplified power", [](SinusVals &v) { v.complex = 1e13; v.blend_power = 0.7; v.blend = 1; }},
  };
  const int width = 53, height = 41;
  // The piece covers columns 7 to 35 and rows 5 to 23, away from all edges, so a block function
  // that ignored its offset or took the piece size for the area size would not match.
  const int px = 7, py = 5, pw = 29, ph = 19;
  for (const Case &c : cases) {
    SinusVals v = sinus_default_vals;
    c.edit(v);
    SinusParams p;
    prepare_coef(&p, v, FALSE, kForeground, kBackground);
    p.width = width;
    p.height = height;
    const ref::Settings s = settings_of(v);
    // One set of parameters serves all four pixel sizes, although it was prepared for colour: the
    // gray byte depends on J alone, and alpha is the same for both kinds.
    for (int bpp = 1; bpp <= 4; bpp++) {
      // Five spare bytes end each row, for example 29 * 3 + 5 = 92 at three bytes per pixel. They
      // are filled with 0xAB and must still hold it afterwards.
      const int rowstride = pw * bpp + 5;
      std::vector<guchar> piece((size_t)rowstride * ph, 0xAB);
      sinus_compute_block_for(bpp)(piece.data(), rowstride, px, py, pw, ph, &p);
      const std::vector<uint8_t> expected = ref::render(s, width, height, bpp);
      int mismatches = 0;
      // The reference holds the whole area in packed rows, so the piece's first pixel lies at (5 *
      // 53 + 7) * 3 = byte 816 for bpp 3. Differences are counted, so a broken case gives one
      // message and not one for each byte.
      for (int y = 0; y < ph; y++) {
        for (int x = 0; x < pw; x++)
          for (int b = 0; b < bpp; b++)
            mismatches += piece[(size_t)y * rowstride + x * bpp + b] !=
                          expected[((size_t)(py + y) * width + px + x) * bpp + b];
        for (int pad = pw * bpp; pad < rowstride; pad++)
          EXPECT_EQ(piece[(size_t)y * rowstride + pad], 0xAB) << "padding written";
      }
      EXPECT_EQ(mismatches, 0) << c.name << ", bpp " << bpp;
    }
  }
}

TEST(ComputeBlock, ComplexZeroGivesTheFirstColour) {
  // All three curves are 0 at 0, and the default exponent of 1 keeps that, so the start colour
  // must come out whatever the curve.
  for (int blend = 0; blend <= 2; blend++) {
    SinusVals v = sinus_default_vals;
    v.complex = 0;
    v.blend = blend;
    v.col1[3] = 77;
    SinusParams p;
    prepare_coef(&p, v, FALSE, kForeground, kBackground);
    p.width = p.height = 16;
    std::vector<guchar> rgba(16 * 16 * 4), gray(16 * 16 * 2);
    compute_block_4(rgba.data(), 16 * 4, 0, 0, 16, 16, &p);
    compute_block_2(gray.data(), 16 * 2, 0, 0, 16, 16, &p);
    for (int i = 0; i < 16 * 16; i++) {
      ASSERT_EQ(rgba[4 * i + 0], 255) << blend;
      ASSERT_EQ(rgba[4 * i + 1], 255) << blend;
      ASSERT_EQ(rgba[4 * i + 2], 0) << blend;
      ASSERT_EQ(rgba[4 * i + 3], 77) << blend;
      ASSERT_EQ(gray[2 * i], 0) << blend;  // gray starts at black
      ASSERT_EQ(gray[2 * i + 1], 77) << blend;
    }
  }
}

// Scales so large that the wave arguments overflow make J NaN; those pixels
// take the first colour instead of converting NaN to an integer.
TEST(ComputeBlock, NonFiniteValueGivesTheFirstColour) {
  SinusVals v = sinus_default_vals;
  // With x / 8 at most 7/8 a single product stays finite, but two of the same sign can add up past
  // the largest double, about 1.797e308. The sine of infinity is NaN, and that makes J NaN.
  v.xscale = v.yscale = 1.7e308;
  v.tiling = 0;
  v.col1[3] = 33;
  SinusParams p;
  prepare_coef(&p, v, FALSE, kForeground, kBackground);
  p.width = p.height = 8;
  std::vector<guchar> rgba(8 * 8 * 4);
  compute_block_4(rgba.data(), 8 * 4, 0, 0, 8, 8, &p);
  const ref::Settings s = settings_of(v);
  const ref::Coefficients k = ref::coefficients(s);
  int non_finite = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // The reference tells which pixels are affected. Those with a finite J are skipped here,
      // since the colour test applies only to the others.
      const double j = ref::value(s, k, x, y, 8, 8);
      if (std::isfinite(j)) continue;
      non_finite++;
      const guchar *px = &rgba[(size_t)(y * 8 + x) * 4];
      EXPECT_EQ(px[0], 255);
      EXPECT_EQ(px[1], 255);
      EXPECT_EQ(px[2], 0);
      EXPECT_EQ(px[3], 33);
    }
  // Makes sure that the chosen scales and seed really reach the overflow.
  EXPECT_GT(non_finite, 0);
}

// With tiling, column 0 and the column one area width further (and row 0
// and one height further) hold the same value up to rounding; without
// tiling they do not.
TEST(ComputeBlock, TilingRepeatsAcrossTheArea) {
  for (int tiling = 0; tiling <= 1; tiling++) {
    SinusVals v = sinus_default_vals;
    v.tiling = tiling;
    v.colors = SINUS_COLORS_BW;
    SinusParams p;
    prepare_coef(&p, v, FALSE, kForeground, kBackground);
    p.width = 37;
    p.height = 23;
    std::vector<guchar> a(23), b(23), c(37), d(37);
    // Single columns and rows are computed: a and b are columns 0 and 37, c and d rows 0 and 23.
    // The second of each pair lies just outside the area, where x / width or y / height is exactly
    // 1, so a tiled wave has gone through whole turns.
    compute_block_1(a.data(), 1, 0, 0, 1, 23, &p);
    compute_block_1(b.data(), 1, 37, 0, 1, 23, &p);
    compute_block_1(c.data(), 37, 0, 0, 37, 1, &p);
    compute_block_1(d.data(), 37, 0, 23, 37, 1, &p);
    int worst = 0;
    for (int i = 0; i < 23; i++) worst = std::max(worst, std::abs(a[i] - b[i]));
    for (int i = 0; i < 37; i++) worst = std::max(worst, std::abs(c[i] - d[i]));
    // With tiling, rounding may still push a cut byte to its neighbour, so 1 is allowed. Without
    // it, one clear jump at either pair of edges is enough.
    if (tiling)
      EXPECT_LE(worst, 1);
    else
      EXPECT_GT(worst, 10);
  }
}

// The longer side becomes 100 and scale is that side divided by 100. The shorter side is cut, not
// rounded: 30 x 20 has scale 0.3, and 20 / 0.3 = 66.7 gives 66. For 100000 x 7 the cut gives 0,
// which is raised to 1.
TEST(Preview, SizeKeepsTheAspectAndAtLeastOnePixel) {
  struct Case {
    guint w, h;
    gint pw, ph;
    double scale;
  } cases[] = {{400, 200, 100, 50, 4.0},   {200, 400, 50, 100, 4.0}, {100, 100, 100, 100, 1.0},
               {400, 1, 100, 1, 4.0},      {1, 400, 1, 100, 4.0},    {100000, 7, 100, 1, 1000.0},
               {30, 20, 100, 66, 0.3},     {1, 1, 100, 100, 0.01},   {333, 334, 99, 100, 3.34}};
  for (const Case &c : cases) {
    SinusPreview p;
    mw_preview_build_virgin(&p, c.w, c.h);
    EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(p.scale, c.scale);
    EXPECT_EQ(p.bpp, 3);
  }
}

// 0.999 * 255 = 254.7 gives 254, and 0.0039 * 255 = 0.99 gives 0. Values outside 0 to 1, infinity
// included, end at the nearer limit, and NaN counts as 0.
TEST(Settings, AlphaBytesAreClampedAndTruncated) {
  const struct {
    double alpha;
    int byte;
  } cases[] = {{0.0, 0},  {0.5, 127}, {1.0, 255},  {0.999, 254}, {0.004, 1},  {0.0039, 0},
               {-0.2, 0}, {1.5, 255}, {1e300, 255}, {-1e300, 0},  {NAN, 0},   {INFINITY, 255}};
  for (const auto &c : cases) EXPECT_EQ(sinus_alpha_byte(c.alpha), c.byte) << c.alpha;
}

TEST(Settings, NonFiniteStoredDoublesFallBackToDefaults) {
  SinusVals v = sinus_default_vals;
  v.xscale = 2.5;
  v.complex = 7;
  // The result reports whether anything was replaced; finite values pass through unchanged.
  EXPECT_FALSE(sinus_vals_sanitize(&v));
  EXPECT_EQ(v.xscale, 2.5);
  EXPECT_EQ(v.complex, 7);
  v.xscale = NAN;
  v.yscale = -INFINITY;
  v.blend_power = INFINITY;
  v.seed = 5;
  // Only the damaged doubles are reset. complex and seed keep their values, so one bad field does
  // not cost the user the whole record.
  EXPECT_TRUE(sinus_vals_sanitize(&v));
  EXPECT_EQ(v.xscale, 15.0);
  EXPECT_EQ(v.yscale, 15.0);
  EXPECT_EQ(v.complex, 7);
  EXPECT_EQ(v.blend_power, 0.0);
  EXPECT_EQ(v.seed, 5);
}

}  // namespace

// Stroke compositing and brush matching on small fixtures, against the
// documented formulas computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "plasma.h"
#include "stroke.h"
#include "reference.h"
#include "test_support.h"

namespace {

using brushmill_test::Image;
using brushmill_test::pattern_image;
using brushmill_test::px;

TEST(Stroke, HueOfPrimariesAndGrays) {
  // The hue circle is mapped to 0 to 255, so each sixth spans 42.5. Yellow is one sixth, cut to
  // 42; orange is 128 / 255 of a sixth, 21.3, cut to 21. Grays have no hue and give 0.
  const struct {
    guchar rgb[3];
    int hue;
  } cases[] = {{{255, 0, 0}, 0},   {{0, 255, 0}, 85},    {{0, 0, 255}, 170},
               {{255, 255, 0}, 42}, {{77, 77, 77}, 0},   {{255, 128, 0}, 21},
               {{255, 0, 128}, (int)((6 - 128 / 255.0) * 255 / 6)}};
  for (const auto &c : cases) EXPECT_EQ(gethue(c.rgb), c.hue) << (int)c.rgb[0] << "," << (int)c.rgb[1];
}

TEST(Stroke, ReliefChannelAndSum) {
  Image b;
  newppm(b.get(), 9, 9);
  // A lone bright pixel in black gives full relief at its own place and none at its neighbours,
  // where a fall in brightness must not turn into a negative value.
  ppm_pixel(b.get(), 5, 5)[0] = 255;
  ppm_pixel(b.get(), 2, 3)[1] = 99;  // old green is replaced
  prepbrush(b.get());
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++) EXPECT_EQ(ppm_pixel(b.get(), x, y)[1], x == 5 && y == 5 ? 255 : 0);
  EXPECT_EQ(sumbrush(b.get()), 255);
  Image u;
  newppm(u.get(), 4, 4);
  const guchar gray[3] = {90, 1, 2};
  fill(u.get(), gray);
  prepbrush(u.get());
  // An even surface has no relief, and that includes the pixels along the border.
  for (int i = 0; i < 16; i++) EXPECT_EQ(u->pixels[i * 3 + 1], 0);
  // The sum takes the first channel alone: 16 * 90 = 1440. The 1 and 2 in the other channels do
  // not count.
  EXPECT_EQ(sumbrush(u.get()), 16 * 90);
}

TEST(Stroke, ApplybrushWorkedValues) {
  // applybrush() takes its settings from this global and not from an argument, so it is set before
  // the calls and restored at the end.
  runningvals = defaultpcvals;
  runningvals.generaldarkedge = 0;
  runningvals.brushrelief = 0;
  Image b, p;
  newppm(b.get(), 1, 1);
  ppm_pixel(b.get(), 0, 0)[0] = 255;
  newppm(p.get(), 3, 3);
  const guchar white[3] = {255, 255, 255};
  fill(p.get(), white);
  // The position is that of the brush's top left corner. A brush value of 255 covers completely,
  // so the paint colour arrives unchanged.
  applybrush(b.get(), nullptr, p.get(), nullptr, 1, 2, 12, 34, 56);
  EXPECT_EQ(px(p.p, 1, 2), (std::vector<int>{12, 34, 56}));
  EXPECT_EQ(px(p.p, 0, 2), (std::vector<int>{255, 255, 255}));

  runningvals.generaldarkedge = 0.5;
  ppm_pixel(b.get(), 0, 0)[0] = 128;
  fill(p.get(), white);
  applybrush(b.get(), nullptr, p.get(), nullptr, 0, 0, 0, 0, 0);
  EXPECT_EQ(px(p.p, 0, 0), (std::vector<int>{63, 63, 63}));

  // A full-darkness shadow blackens and makes opaque what it covers.
  runningvals.generaldarkedge = 0;
  runningvals.generalshadowdarkness = 100;
  runningvals.generalshadowdepth = 1;
  runningvals.generalshadowblur = 0;
  Image s, t;
  newppm(s.get(), 1, 1);
  ppm_pixel(s.get(), 0, 0)[2] = 255;
  ppm_pixel(b.get(), 0, 0)[0] = 0;  // only the shadow paints
  fill(p.get(), white);
  newppm(t.get(), 3, 3);
  fill(t.get(), white);
  // The stroke is at (1, 1), and a shadow depth of 1 moves its shadow to (2, 2). The pixel under
  // the empty brush itself stays white.
  applybrush(b.get(), s.get(), p.get(), t.get(), 1, 1, 0, 0, 0);
  EXPECT_EQ(px(p.p, 2, 2), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ppm_pixel(t.get(), 2, 2)[0], 0);
  EXPECT_EQ(px(p.p, 1, 1), (std::vector<int>{255, 255, 255}));
  // Shadows past the painting's edges are clipped.
  applybrush(b.get(), s.get(), p.get(), t.get(), 2, 2, 0, 0, 0);
  runningvals = defaultpcvals;
}

TEST(Stroke, ApplybrushMatchesTheFormulasForEveryFeature) {
  for (int variant = 0; variant < 4; variant++) {
    brushmill_vals_t v = defaultpcvals;
    v.generaldarkedge = 0.1 + 0.2 * variant;
    // The relief is 0, 0, 80 and 120 over the four variants, and the dark edge grows from 0.1 to
    // 0.7.
    v.brushrelief = variant == 1 ? 0 : 40.0 * variant;
    v.colorbrushes = variant >= 2;
    v.generalshadowdarkness = 35.5;
    v.generalshadowdepth = 3;
    v.generalshadowblur = variant;
    runningvals = v;
    Image brush(pattern_image(7, 6, 10 + variant));
    // Zeroes the first channel of 9 of the 42 pixels, so that the case of a brush pixel that
    // paints nothing is met in each variant.
    for (int i = 0; i < 7 * 6; i += 5) brush->pixels[i * 3] = 0;  // some untouched pixels
    Image shadow(pattern_image(9, 9, 20 + variant));
    Image p1(pattern_image(12, 11, 30 + variant)), p2;
    Image t1(pattern_image(12, 11, 40 + variant)), t2;
    // Both versions paint in place, so each needs its own copy of the same starting images.
    copyppm(p1.get(), p2.get());
    copyppm(t1.get(), t2.get());
    applybrush(brush.get(), variant ? shadow.get() : nullptr, p1.get(), t1.get(), 4, 3, 200, 17, 90);
    brushmill_reference::plain_applybrush(v, brush.get(), variant ? shadow.get() : nullptr, p2.get(), t2.get(), 4, 3,
                       200, 17, 90);
    EXPECT_EQ(0, std::memcmp(p1->pixels, p2->pixels, 12 * 11 * 3)) << variant;
    EXPECT_EQ(0, std::memcmp(t1->pixels, t2->pixels, 12 * 11 * 3)) << variant;
  }
  runningvals = defaultpcvals;
}

TEST(Stroke, AverageColourUnderTheBrush) {
  Image brush(pattern_image(6, 5, 3)), src(pattern_image(10, 10, 4));
  const double sum = sumbrush(brush.get());
  int r, g, b;
  brush_average_color(brush.get(), sum, src.get(), 2, 3, &r, &g, &b);
  // The totals are integers and are truncated after each pixel. Summing in doubles and rounding
  // once at the end would give slightly higher values than the function.
  int R = 0, G = 0, B = 0;
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 6; j++) {
      const int v = ppm_pixel(brush.get(), j, i)[0];
      if (v == 0) continue;
      const guchar *s = ppm_pixel(src.get(), 2 + j, 3 + i);
      R = (int)(R + s[0] * v / 255.0);
      G = (int)(G + s[1] * v / 255.0);
      B = (int)(B + s[2] * v / 255.0);
    }
  EXPECT_EQ(r, (int)(R * 255 / sum));
  EXPECT_EQ(g, (int)(G * 255 / sum));
  EXPECT_EQ(b, (int)(B * 255 / sum));
  Image empty;
  newppm(empty.get(), 3, 3);
  // An empty brush has the sum 0. The function has to return black and not divide by it.
  brush_average_color(empty.get(), 0, src.get(), 0, 0, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{0, 0, 0}));
}

// Four 3 x 3 brushes: full squares, one of them empty.
std::vector<ppm_image> square_brushes(int n, int empty = -1) {
  // The caller has to free each image with killppm(), as the vector does not do so.
  std::vector<ppm_image> brushes((size_t)n);
  const guchar full[3] = {255, 0, 0};
  for (int k = 0; k < n; k++) {
    newppm(&brushes[k], 3, 3);
    if (k != empty) fill(&brushes[k], full);
  }
  return brushes;
}

TEST(Stroke, BestbrushPicksTheMostUniformFootprint) {
  runningvals = defaultpcvals;
  Image img;
  newppm(img.get(), 8, 4);
  const guchar gray[3] = {100, 100, 100};
  fill(img.get(), gray);
  std::vector<ppm_image> brushes = square_brushes(4);
  // Each full brush sums to 9 * 255 = 2295. The sums are passed in separately and must be kept in
  // step with the pixels.
  std::vector<double> sums(4, 9 * 255.0);
  // A uniform region: the first candidate is below the threshold and wins.
  EXPECT_EQ(bestbrush(img.get(), nullptr, 0, 0, brushes.data(), 4, sums.data(), 1, 1), 1);
  // The last two arguments are the first candidate and the step. Starting at 2 with a step of 5
  // leaves brush 2 as the sole candidate of the four.
  EXPECT_EQ(bestbrush(img.get(), nullptr, 0, 0, brushes.data(), 4, sums.data(), 2, 5), 2);
  // With a threshold of 0 every candidate ties and one is drawn at random.
  runningvals.devthresh = 0;
  std::set<int> seen;
  // The seeds are fixed, so the set of brushes drawn in these 40 rounds is the same on every run.
  for (int seed = 0; seed < 40; seed++) {
    g_random_set_seed(seed);
    seen.insert(bestbrush(img.get(), nullptr, 0, 0, brushes.data(), 4, sums.data(), 0, 1));
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));

  // Brush 2 covers only the left half of its box, the uniform part.
  for (int y = 0; y < 4; y++) ppm_pixel(img.get(), 2, y)[0] = 250;
  for (int y = 0; y < 3; y++) ppm_pixel(&brushes[2], 2, y)[0] = 0;
  // Two of its three columns are left, 6 pixels, so the stored sum has to follow. The threshold is
  // still 0, and brush 2 wins as the one candidate with no deviation.
  sums[2] = 6 * 255.0;
  EXPECT_EQ(bestbrush(img.get(), nullptr, 0, 0, brushes.data(), 4, sums.data(), 0, 1), 2);
  // Transparency under the brush counts as deviation.
  Image alpha;
  newppm(alpha.get(), 8, 4);
  // The transparent columns 0 and 1 are exactly those that brush 2 still covers, which takes away
  // its advantage.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 2; x++) ppm_pixel(alpha.get(), x, y)[0] = 255;
  runningvals.devthresh = 0.1;
  EXPECT_NE(bestbrush(img.get(), alpha.get(), 0, 0, brushes.data(), 4, sums.data(), 0, 1), 2);

  // Empty brushes are skipped; with nothing left the answer is 0.
  std::vector<ppm_image> none = square_brushes(2);
  // Whether a brush is empty is judged by its sum. The pixels of both are full, yet with sums of 0
  // they are skipped.
  std::vector<double> zero(2, 0.0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bestbrush(img.get(), nullptr, 3, 0, none.data(), 2, zero.data(), 1, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "What!? No brushes?!\n");
  // Giving brush 1 its real sum makes it the one usable candidate, so the search from 0 has to
  // pass over brush 0.
  zero[1] = 9 * 255.0;
  EXPECT_EQ(bestbrush(img.get(), nullptr, 3, 0, none.data(), 2, zero.data(), 0, 1), 1);
  for (auto *list : {&brushes, &none})
    for (ppm_image &b : *list) killppm(&b);
  runningvals = defaultpcvals;
}

}  // namespace

// The painter: brush preparation against the plain steps, maps, stroke
// planning, and properties of whole paintings on small images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "brush.h"
#include "paper.h"
#include "repaint.h"
#include "stroke.h"
#include "reference.h"
#include "test_support.h"

namespace {

using brushmill_test::Image;
using brushmill_test::pattern_image;
using brushmill_test::px;

// The seed sits in a variable because the hook is a plain function without arguments. paint() sets
// it before it starts, while a direct call of repaint() gets whatever seed was set last.
guint32 fixed_seed_value = 1;
guint32 fixed_seed(void) { return fixed_seed_value; }

// A soft round brush, as a gray brush file would give.
ppm_image round_brush(int size) {
  ppm_image b;
  newppm(&b, size, size);
  // For an even size the centre falls between two pixels, 11.5 for size 24, so the brush is
  // symmetric about its box.
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Distances are scaled so that 1 is half the box. For size 24, pixel (0, 11) has d = 0.959
      // and gets 255 * (1 - 0.920) = 20, while the corner has d = 1.355 and stays 0.
      const double d = std::hypot(x - c, y - c) / (size / 2.0);
      const guchar v = d < 1 ? (guchar)(255 * (1 - d * d)) : 0;
      guchar *k = ppm_pixel(&b, x, y);
      k[0] = k[1] = k[2] = v;
    }
  return b;
}

// Paints with the drawable brush, a fixed seed and the given settings.
struct Painter {
  // The painter reads its brush, settings and hooks from globals, so a test declares a Painter
  // first and edits pcvals afterwards. Edits made earlier would be overwritten by the defaults
  // here.
  Painter() {
    repaint_seed_hook = fixed_seed;
    // The assignment below replaces the whole struct, so the old pixels have to be freed before
    // their pointer is lost.
    killppm(&brushppm);
    brushppm = round_brush(24);
    brushfile = 0;
    pcvals = defaultpcvals;
    // Brushes of 6 to 12 pixels suit test images that are at most 48 pixels wide.
    pcvals.sizelast = 12;
    pcvals.sizefirst = 6;
  }
  // Puts back the shared settings and removes the progress and preview hooks, so that a later test
  // neither inherits this one's edits nor calls back into its lambdas.
  ~Painter() {
    killppm(&brushppm);
    brushfile = 2;
    pcvals = defaultpcvals;
    runningvals = defaultpcvals;
    repaint_progress_hook = nullptr;
    repaint_preview_hook = nullptr;
    repaint_preview_done_hook = nullptr;
  }
};

// Paints on a copy, because repaint() works in place and the tests compare the result with the
// source. A failed painting is recorded but still returns the image, and the caller has to free
// it.
ppm_image paint(const ppm_image &src, guint32 seed = 1) {
  fixed_seed_value = seed;
  ppm_image out;
  copyppm(&src, &out);
  EXPECT_TRUE(repaint(&out, nullptr));
  return out;
}

// The sizes are compared first, and the && stops there on a mismatch, so memcmp never reads past
// the end of the smaller image.
bool same(const ppm_image &a, const ppm_image &b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, (size_t)a.width * a.height * 3) == 0;
}

TEST(Brushes, PreparationMatchesThePlainSteps) {
  Image brush(round_brush(31));
  for (int variant = 0; variant < 3; variant++) {
    brushmill_vals_t v = defaultpcvals;
    // The variants ask for 3 x 1, 4 x 2 and 5 x 3 directions and sizes, which makes 3, 8 and 15
    // brushes.
    v.orientnum = 3 + variant;
    v.sizenum = 1 + variant;
    v.orientfirst = 10 * variant;
    v.orientlast = 200;
    v.sizefirst = 5;
    v.sizelast = 17 + variant;
    // Gives -0.2, 0 and 0.2, so both signs of the aspect and the undistorted brush are covered.
    // Gamma is changed in variant 1 alone and shadows are made in variant 2 alone.
    v.brushaspect = 0.2 * variant - 0.2;
    v.brushgamma = variant == 1 ? 1.6 : 1;
    v.generaldropshadow = variant == 2;
    v.generalshadowblur = 2;
    brush_set set;
    prepare_brushes(&v, brush.get(), &set);
    std::vector<ppm_image> expect, shadows;
    brushmill_reference::plain_brushes(v, brush.get(), &expect, &shadows);
    // This must stop the test on a mismatch, because the loop indexes the set by the length of the
    // expected list.
    ASSERT_EQ(set.brushes.size(), expect.size());
    for (size_t k = 0; k < expect.size(); k++) {
      EXPECT_TRUE(same(set.brushes[k], expect[k])) << variant << " brush " << k;
      // The stored sum has to equal the one computed from the expected pixels exactly, with no
      // tolerance.
      EXPECT_EQ(set.sums[k], sumbrush(&expect[k]));
      // All brushes of a set share one width, maxw, whatever their own size.
      EXPECT_EQ(set.brushes[k].width, set.maxw);
      // The reference fills the vectors with bare images that nothing else frees.
      killppm(&expect[k]);
    }
    ASSERT_EQ(set.shadows.size(), shadows.size());
    for (size_t k = 0; k < shadows.size(); k++) {
      EXPECT_TRUE(same(set.shadows[k], shadows[k])) << "shadow " << k;
      killppm(&shadows[k]);
    }
    // Size index 0 is the largest brush, the last the smallest.
    if (v.sizenum > 1) {
      // Brushes are stored size by size, with orientnum directions for each. The first brush of
      // the last size is therefore at (sizenum - 1) * orientnum: 4 of 8 in variant 1, 10 of 15 in
      // variant 2.
      EXPECT_GT(set.sums[0], set.sums[(v.sizenum - 1) * v.orientnum]);
    }
  }
}

TEST(Brushes, SettingsOutsideTheDialogsRanges) {
  Image brush(round_brush(20));
  // Each case edits a fresh copy of the defaults. The lambdas capture nothing, which is what lets
  // them convert to the plain function pointer.
  const struct {
    const char *what;
    void (*edit)(brushmill_vals_t *);
  } cases[] = {
      {"no directions", [](brushmill_vals_t *v) { v->orientnum = 0, v->sizenum = -4; }},
      {"largest size 0", [](brushmill_vals_t *v) { v->sizelast = 0; }},
      {"negative size", [](brushmill_vals_t *v) { v->sizelast = -30, v->sizenum = 2; }},
      {"negative shadow blur", [](brushmill_vals_t *v) { v->generaldropshadow = 1, v->generalshadowblur = -8; }},
      {"huge aspect", [](brushmill_vals_t *v) { v->brushaspect = -400; }},
      {"gamma 0", [](brushmill_vals_t *v) { v->brushgamma = 0; }},
  };
  for (const auto &c : cases) {
    brushmill_vals_t v = defaultpcvals;
    c.edit(&v);
    brush_set set;
    prepare_brushes(&v, brush.get(), &set);
    // The product uses the counts that the set itself holds, not the settings, which ask for 0
    // directions and -4 sizes in the first case.
    EXPECT_EQ(set.brushes.size(), (size_t)set.orientnum * set.sizenum) << c.what;
    EXPECT_GE(set.maxw, 1) << c.what;
    // Shadows must be as wide as the brushes. For cases without shadows the loop has nothing to
    // check.
    for (const ppm_image &s : set.shadows) EXPECT_EQ(s.width, set.maxw) << c.what;
  }
}

TEST(Maps, EveryRuleAndTheRandomOneWithout) {
  // A 9 x 7 image has an exact middle pixel, (4, 3), which the radius and radial checks below
  // depend on.
  Image work(pattern_image(9, 7, 5));
  Image map;
  brushmill_vals_t v = defaultpcvals;
  // The random rule has no map, and neither has an unknown number such as 12. Both report this by
  // returning false.
  EXPECT_FALSE(make_rule_map(RULE_RANDOM, 0, work.get(), 2, 2, &v, map.get()));
  EXPECT_FALSE(make_rule_map(12, 1, work.get(), 2, 2, &v, map.get()));
  ASSERT_TRUE(make_rule_map(RULE_VALUE, 0, work.get(), 2, 2, &v, map.get()));
  const guchar *k = ppm_pixel(work.get(), 3, 4);
  // Integer division drops the remainder, so a pixel of 100, 100, 101 would give 100.
  EXPECT_EQ(ppm_pixel(map.get(), 3, 4)[0], (k[0] + k[1] + k[2]) / 3);
  ASSERT_TRUE(make_rule_map(RULE_HUE, 0, work.get(), 2, 2, &v, map.get()));
  EXPECT_EQ(ppm_pixel(map.get(), 3, 4)[0], gethue(k));
  ASSERT_TRUE(make_rule_map(RULE_RADIUS, 0, work.get(), 2, 2, &v, map.get()));
  // The distance from the centre to the corner is sqrt(16 + 9) = 5, a whole number, so the
  // truncation loses nothing here.
  const int md = (int)std::sqrt(4 * 4 + 3 * 3);  // cx 4, cy 3
  // The corner is the farthest point: 5 * 255 / 5 = 255. The mask keeps the value within a byte,
  // as the map stores it.
  EXPECT_EQ(ppm_pixel(map.get(), 0, 0)[0], (int)(std::sqrt(16.0 + 9.0) * 255 / md) & 255);
  EXPECT_EQ(ppm_pixel(map.get(), 4, 3)[0], 0);
  ASSERT_TRUE(make_rule_map(RULE_RADIAL, 0, work.get(), 2, 2, &v, map.get()));
  // Pixel (0, 3) lies straight left of the centre, where the angle is 0. Half a turn is added
  // before scaling, so the result is 127.5, cut to 127.
  EXPECT_EQ(ppm_pixel(map.get(), 0, 3)[0], (int)((std::atan2(0, 4) + G_PI) * 255 / (2 * G_PI)));
  ASSERT_TRUE(make_rule_map(RULE_ADAPTIVE, 0, work.get(), 2, 2, &v, map.get()));
  // The adaptive rule does return a map, but one whose first channel is zero throughout.
  for (int i = 0; i < 9 * 7; i++) ASSERT_EQ(map->pixels[i * 3], 0);
  ASSERT_TRUE(make_rule_map(RULE_FLOWING, 0, work.get(), 2, 2, &v, map.get()));
  // Just the width is checked, because this map depends on draws from the random generator.
  EXPECT_EQ(map->width, 9);
  // The manual maps cover the inner image and are edge-padded by the brush.
  v.orientvector[0] = {0.5, 0.5, 30, std::sin(G_PI / 6), std::cos(G_PI / 6), 1, 0, 0};
  // Margins of 2 and 1 leave an inner area of 5 x 5, yet the map comes back at the full 9 x 7. The
  // corner read below therefore lies in the padding. The vector's sine and cosine are those of its
  // 30 degrees.
  ASSERT_TRUE(make_rule_map(RULE_MANUAL, 0, work.get(), 2, 1, &v, map.get()));
  EXPECT_EQ(map->width, 9);
  EXPECT_EQ(map->height, 7);
  EXPECT_EQ(ppm_pixel(map.get(), 0, 0)[0], 42);
  // The second argument picks the use: 0 for the direction map, 1 for the size map. The same rule
  // gives 42 for one and 127 for the other.
  ASSERT_TRUE(make_rule_map(RULE_MANUAL, 1, work.get(), 2, 1, &v, map.get()));
  EXPECT_EQ(ppm_pixel(map.get(), 8, 6)[0], 127);
  // A radius map of a single pixel: no distance to divide by.
  Image one(pattern_image(1, 1));
  ASSERT_TRUE(make_rule_map(RULE_RADIUS, 0, one.get(), 0, 0, &v, map.get()));
  EXPECT_EQ(map->pixels[0], 0);
}

// A rule whose map the painter makes once for both uses must give the same
// map for either use and draw nothing from the generator.
TEST(Maps, SharedRulesGiveOneMapForBothUsesWithoutDraws) {
  Image work(pattern_image(11, 8, 9));
  brushmill_vals_t v = defaultpcvals;
  v.orientvector[0] = {0.3, 0.6, 30, std::sin(G_PI / 6), std::cos(G_PI / 6), 1, 0, 0};
  int shared = 0;
  // The loop relies on the rule numbers being consecutive from RULE_VALUE to RULE_MANUAL. A rule
  // added outside that range would not be tested here.
  for (int rule = RULE_VALUE; rule <= RULE_MANUAL; rule++) {
    if (!rule_map_is_shared(rule)) continue;
    shared++;
    Image dir, size;
    // Both maps are made after this seed, and then one number is drawn. It can be compared with
    // the first number after the same seed, since any draw inside make_rule_map would have moved
    // the sequence on.
    g_random_set_seed(77);
    ASSERT_TRUE(make_rule_map(rule, 0, work.get(), 2, 1, &v, dir.get())) << rule;
    ASSERT_TRUE(make_rule_map(rule, 1, work.get(), 2, 1, &v, size.get())) << rule;
    const guint32 after = g_random_int();
    g_random_set_seed(77);
    EXPECT_EQ(after, g_random_int()) << rule;
    ASSERT_EQ(dir->width, size->width) << rule;
    ASSERT_EQ(dir->height, size->height) << rule;
    // The sizes were asserted equal above, so one length is valid for both buffers.
    EXPECT_EQ(std::memcmp(dir->pixels, size->pixels, ppm_bytes(dir->width, dir->height)), 0)
        << rule;
  }
  // Without this count the test would pass with nothing checked if rule_map_is_shared() returned
  // false for every rule.
  EXPECT_GT(shared, 0);
  EXPECT_TRUE(rule_map_is_shared(RULE_VALUE));  // the defaults' rule for both
  // The manual rule's maps differ by use, and the flowing one draws.
  EXPECT_FALSE(rule_map_is_shared(RULE_MANUAL));
  EXPECT_FALSE(rule_map_is_shared(RULE_FLOWING));
}

TEST(Strokes, EvenPlacementUsesEveryGridPositionOnce) {
  brushmill_vals_t v = defaultpcvals;
  v.placetype = 1;
  g_random_set_seed(3);
  std::vector<int> xs, ys;
  // A density of 4 puts grid positions a quarter of a brush apart: 2.5 pixels across and 2 down
  // for a 10 x 8 brush.
  const double density = 12.0 / 3;
  const int n = plan_strokes(&v, density, 100, 60, 10, 8, &xs, &ys);
  // Here that is 40 columns times 30 rows, 1200 strokes. Each factor is truncated on its own
  // before they are multiplied.
  EXPECT_EQ(n, (int)(100 * density / 10) * (int)(60 * density / 8));
  const int cols = (int)(100 * density / 10 + 0.5);
  // The strokes come in shuffled order, so the positions are compared as collections. A multiset
  // also keeps repeats, so a position used twice in place of another shows up.
  std::multiset<std::pair<int, int>> got, grid;
  for (int i = 0; i < n; i++) {
    got.insert({xs[i], ys[i]});
    // Index i runs along the rows. For i = 41 that is column 1, row 1: x = 5 + 2.5, cut to 7, and
    // y = 4 + 2 = 6.
    grid.insert({(int)(10 / 2 + (i % cols) * 10 / density), (int)(8 / 2 + (i / cols) * 8 / density)});
  }
  EXPECT_EQ(got, grid);
  bool shuffled = false;
  // One stroke away from its row-by-row place is enough to show that the order was mixed. The
  // fixed seed makes the outcome repeatable.
  for (int i = 0; i < n; i++) shuffled |= xs[i] != (int)(5 + (i % cols) * 10 / density);
  EXPECT_TRUE(shuffled);

  v.placetype = 0;
  // Random placement counts by area: 6000 / 80 = 75 brush areas, times 20 gives 1500 strokes.
  EXPECT_EQ(plan_strokes(&v, 20, 100, 60, 10, 8, &xs, &ys), (100 * 60) / (10 * 8) * 20);
  // A density of zero, below zero or not a number still plans one stroke. With even placement it
  // sits half a brush from the origin, at (5, 4); with random placement just the count can be
  // predicted. NAN is a float, so it needs the cast to share a list with the doubles.
  for (double bad : {0.0, -3.0, (double)NAN}) {
    v.placetype = 1;
    EXPECT_EQ(plan_strokes(&v, bad, 100, 60, 10, 8, &xs, &ys), 1);
    EXPECT_EQ(xs, std::vector<int>{5});
    EXPECT_EQ(ys, std::vector<int>{4});
    v.placetype = 0;
    EXPECT_EQ(plan_strokes(&v, bad, 100, 60, 10, 8, &xs, &ys), 1);
  }
}

TEST(Painting, SeededPaintingsRepeatAndKeepTheirSize) {
  Painter painter;
  Image src(pattern_image(48, 40, 2));
  for (int edges = 0; edges < 2; edges++) {
    pcvals.generalpaintedges = edges;
    // Two paintings share seed 5 and the third uses 6. The first pair proves repeatability, and
    // the third proves that the seed has an effect at all.
    Image a(paint(src.p, 5)), b(paint(src.p, 5)), c(paint(src.p, 6));
    EXPECT_EQ(a->width, 48);
    EXPECT_EQ(a->height, 40);
    EXPECT_TRUE(same(a.p, b.p)) << edges;
    EXPECT_FALSE(same(a.p, c.p)) << edges;
    // An unchanged copy of the source would have the right size and would repeat, so the painting
    // must also differ from it.
    EXPECT_FALSE(same(a.p, src.p)) << edges;
  }
}

TEST(Painting, WithoutPaintEdgesTheBorderKeepsTheBackground) {
  Painter painter;
  Image src(pattern_image(40, 36, 8));
  pcvals.generalbgtype = BG_SOLID;
  // An unusual colour marks the pixels that no stroke has touched.
  pcvals.color[0] = 1, pcvals.color[1] = 2, pcvals.color[2] = 3;
  pcvals.brushdensity = 50;
  for (int edges = 0; edges < 2; edges++) {
    pcvals.generalpaintedges = edges;
    Image out(paint(src.p));
    int border_painted = 0;
    // Counts the painted pixels of the outermost rows and columns. Corners are counted twice,
    // giving 2 * 40 + 2 * 36 = 152 at most, which does no harm because the count is compared with
    // 0 and 40 alone.
    for (int x = 0; x < 40; x++)
      for (int y : {0, 35}) border_painted += px(out.p, x, y) != std::vector<int>{1, 2, 3};
    for (int y = 0; y < 36; y++)
      for (int x : {0, 39}) border_painted += px(out.p, x, y) != std::vector<int>{1, 2, 3};
    if (edges) {
      EXPECT_GT(border_painted, 40);
    } else {
      EXPECT_EQ(border_painted, 0);
    }
  }
}

TEST(Painting, TileableWrapsStrokesAroundTheEdges) {
  Painter painter;
  Image src(pattern_image(30, 26, 4));
  pcvals.generalbgtype = BG_SOLID;
  pcvals.brushrelief = 0;
  // One stroke, centred half a brush from the working image's corner: wholly
  // in the margin that paint edges crop away.
  pcvals.placetype = 1;
  // Even placement with density 0 still plans exactly one stroke, as the placement test shows.
  pcvals.brushdensity = 0;
  pcvals.colortype = 1;
  Image background;
  // A new image is black, and so is the default background colour that the painting is expected to
  // show.
  newppm(background.get(), 30, 26);
  Image plain(paint(src.p));
  // Without tiling, the cropping removes the one stroke and leaves pure background.
  EXPECT_TRUE(same(plain.p, background.p));
  pcvals.generaltileable = 1;
  Image tiled(paint(src.p));
  // Every pixel that is not black belongs to a wrapped copy of the stroke. The limit of 13 is one
  // more than the largest brush size of 12, so paint may appear from column 17 or from row 13 on.
  int painted = 0;
  for (int y = 0; y < 26; y++)
    for (int x = 0; x < 30; x++) {
      if (px(tiled.p, x, y) == std::vector<int>{0, 0, 0}) continue;
      painted++;
      // Its copies land at the right, the bottom and the bottom-right.
      EXPECT_TRUE(x >= 30 - 13 || y >= 26 - 13) << x << "," << y;
    }
  // Guards against a blank result, for which the loop above would have checked nothing.
  EXPECT_GT(painted, 20);
  // Tileable without paint edges changes nothing.
  pcvals.generalpaintedges = 0;
  pcvals.brushdensity = 20;
  pcvals.placetype = 0;
  // Both paintings use the default seed, so their strokes are the same and any difference would
  // come from the tileable setting.
  Image a(paint(src.p));
  pcvals.generaltileable = 0;
  Image b(paint(src.p));
  EXPECT_TRUE(same(a.p, b.p));
}

TEST(Painting, TransparentBackgroundAndTransparentSource) {
  Painter painter;
  Image src(pattern_image(44, 30, 6));
  pcvals.generalbgtype = BG_TRANSPARENT;
  pcvals.generalpaintedges = 0;
  pcvals.brushdensity = 40;
  // Opaque on the left half, transparent on the right.
  Image alpha;
  // In the alpha image 0 is opaque and 255 transparent. A new image starts out all 0, so just the
  // right half has to be written.
  newppm(alpha.get(), 44, 30);
  for (int y = 0; y < 30; y++)
    for (int x = 22; x < 44; x++) ppm_pixel(alpha.get(), x, y)[0] = 255;
  Image out, outalpha;
  // Both the picture and its alpha are painted in place, so copies are passed and the originals
  // serve the mismatch check below.
  copyppm(src.get(), out.get());
  copyppm(alpha.get(), outalpha.get());
  testing::internal::CaptureStderr();  // the paper file is missing here
  ASSERT_TRUE(repaint(out.get(), outalpha.get()));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(outalpha->width, 44);
  int opaque_left = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 44; x++) {
      const int t = ppm_pixel(outalpha.get(), x, y)[0];
      if (x >= 22 + 13) {  // no stroke centred at x < 22 reaches this far
        EXPECT_EQ(t, 255) << x << "," << y;
      }
      // Any value below 255 counts as painted, even if the stroke covered the pixel only partly.
      // The left half has 660 pixels.
      if (x < 22) opaque_left += t < 255;
    }
  EXPECT_GT(opaque_left, 100);
  // A size mismatch is refused and leaves both images alone.
  Image small;
  newppm(small.get(), 3, 3);
  Image before;
  copyppm(src.get(), before.get());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(repaint(src.get(), small.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Huh? Image size != alpha size?\n");
  EXPECT_TRUE(same(src.p, before.p));
  // A refused call must not leave the running flag set, since repaint() returns at once while a
  // painting is running.
  EXPECT_FALSE(repaint_running());
}

TEST(Painting, ProgressHooksAndReentrancy) {
  Painter painter;
  // The hooks are plain function pointers, so their lambdas cannot capture anything and reach the
  // test's data through statics.
  static std::vector<double> fractions, percents;
  static int done = 0, nested = -1;
  static ppm_image *nested_img;
  // Statics outlive the test, so they are emptied in case it runs more than once in a process.
  fractions.clear(), percents.clear(), done = 0;
  Image src(pattern_image(40, 40, 1));
  nested_img = src.get();
  // The host progress runs from 0 to 0.8 within the painter and has to end on exactly 0.8.
  repaint_progress_hook = [](double f) { fractions.push_back(f); };
  pcvals.run = 1;
  Image real(paint(src.p));
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 0.8);
  for (double f : fractions) EXPECT_TRUE(f >= 0 && f <= 0.8);

  // A preview reports through its own hooks; a painting started inside them
  // returns at once.
  fractions.clear();
  // With the run flag unset and a preview hook installed, the painting is a preview and the host
  // progress stays silent.
  pcvals.run = 0;
  repaint_preview_hook = [](double p) {
    percents.push_back(p);
    // This runs in the middle of the outer painting. The inner call has to return FALSE without
    // clearing the running flag, which the next line checks.
    nested = repaint(nested_img, nullptr);
    EXPECT_TRUE(repaint_running());
  };
  repaint_preview_done_hook = [] { done++; };
  Image preview(paint(src.p));
  EXPECT_TRUE(fractions.empty());
  EXPECT_FALSE(percents.empty());
  EXPECT_EQ(nested, FALSE);
  // The done hook runs once for the outer preview and not for the refused inner calls.
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(same(preview.p, real.p));  // the run flag changes nothing else
  // The inner calls were given src as their target, so its size must be unchanged.
  EXPECT_EQ(src->width, 40);

  // Without a preview the host bar is used even with the run flag unset.
  repaint_preview_hook = nullptr;
  // The done hook is still installed here, but the count stays at 1 because this painting is not a
  // preview.
  Image last(paint(src.p));
  EXPECT_EQ(fractions.back(), 0.8);
  EXPECT_EQ(done, 1);
}

TEST(Painting, EveryRuleAndHostileSettingsStillPaint) {
  Painter painter;
  Image src(pattern_image(36, 30, 9));
  const struct {
    const char *what;
    void (*edit)(brushmill_vals_t *);
  } cases[] = {
      {"value", [](brushmill_vals_t *v) { v->orienttype = 0, v->sizetype = 1, v->sizenum = 3; }},
      {"radial and hue", [](brushmill_vals_t *v) { v->orienttype = 3, v->sizetype = 5, v->sizenum = 2; }},
      {"flowing", [](brushmill_vals_t *v) { v->orienttype = 4, v->sizetype = 4, v->sizenum = 2; }},
      {"adaptive both", [](brushmill_vals_t *v) { v->orienttype = 6, v->sizetype = 6, v->sizenum = 2; }},
      {"adaptive direction", [](brushmill_vals_t *v) { v->orienttype = 6, v->sizetype = 2, v->sizenum = 2; }},
      {"adaptive size", [](brushmill_vals_t *v) { v->orienttype = 2, v->sizetype = 6, v->sizenum = 2; }},
      {"manual", [](brushmill_vals_t *v) { v->orienttype = 7, v->sizetype = 7, v->generalpaintedges = 0; }},
      {"shadows, centre, noise", [](brushmill_vals_t *v) {
         v->generaldropshadow = 1, v->placecenter = 1, v->colornoise = 80, v->colortype = 1;
       }},
      {"paper relief", [](brushmill_vals_t *v) { v->paperrelief = 40, v->generalbgtype = 2; }},
      {"no directions, no sizes", [](brushmill_vals_t *v) { v->orientnum = 0, v->sizenum = -2; }},
      {"largest size 0", [](brushmill_vals_t *v) { v->sizelast = 0; }},
      {"brush larger than the image", [](brushmill_vals_t *v) { v->sizelast = 80, v->generalpaintedges = 0; }},
      {"negative shadow blur", [](brushmill_vals_t *v) { v->generaldropshadow = 1, v->generalshadowblur = -5; }},
      {"density not a number", [](brushmill_vals_t *v) { v->brushdensity = NAN; }},
      {"unknown rules", [](brushmill_vals_t *v) { v->orienttype = 40, v->sizetype = -1, v->colortype = 9; }},
      {"no vectors", [](brushmill_vals_t *v) { v->orienttype = 7, v->numorientvector = 0, v->numsizevector = 0, v->sizetype = 7; }},
  };
  for (const auto &c : cases) {
    // Each case starts from the defaults, so nothing carries over from the one before. The size is
    // lowered before the edit, which lets cases such as "largest size 0" replace it.
    pcvals = defaultpcvals;
    pcvals.sizelast = 12;
    c.edit(&pcvals);
    // Some cases print messages. Capturing them keeps the test output readable and allows the
    // check on the unknown rules.
    testing::internal::CaptureStderr();
    Image out(paint(src.p));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out->width, 36) << c.what;
    EXPECT_EQ(out->height, 30) << c.what;
    if (std::string(c.what) == "unknown rules") {
      EXPECT_NE(err.find("Internal error; Unknown orientationtype\n"), std::string::npos);
      EXPECT_NE(err.find("Internal error; Unknown sizetype\n"), std::string::npos);
      // The first and the last occurrence are at the same place, so the message was printed once
      // and not for each stroke.
      EXPECT_EQ(err.find("orientationtype"), err.rfind("orientationtype"));  // once per painting
    }
  }
  // A one-pixel selection without paint edges.
  pcvals = defaultpcvals;
  pcvals.generalpaintedges = 0;
  // The radius rule is the hard one for a single pixel, because the distance to the farthest
  // corner is 0.
  pcvals.orienttype = RULE_RADIUS;
  Image one(pattern_image(1, 1));
  Image out(paint(one.p));
  EXPECT_TRUE(same(out.p, one.p));
  // An all-black brush paints nothing, with the average colour rule too.
  pcvals = defaultpcvals;
  // The Painter's brush is replaced by a new, all-black one, which its destructor frees in turn.
  killppm(&brushppm);
  newppm(&brushppm, 10, 10);
  Image blank(paint(src.p));
  EXPECT_TRUE(same(blank.p, src.p));
}

TEST(Paper, ReliefOverlayAndEmboss) {
  Image paper;
  newppm(paper.get(), 2, 2);
  ppm_pixel(paper.get(), 0, 0)[0] = 200;
  ppm_pixel(paper.get(), 1, 1)[0] = 100;
  // 128 is the neutral height, neither raised nor sunk, so the overlay leaves the colour at this
  // position alone.
  ppm_pixel(paper.get(), 1, 0)[0] = 128;
  ppm_pixel(paper.get(), 0, 1)[0] = 128;
  brushmill_vals_t v = defaultpcvals;
  v.paperrelief = 50;
  Image img;
  newppm(img.get(), 3, 2);
  const guchar mid[3] = {100, 150, 200};
  fill(img.get(), mid);
  Image over;
  copyppm(img.get(), over.get());
  v.paperoverlay = 1;
  apply_paper_relief(over.get(), paper.get(), &v);
  // Height 200 is 72 above neutral. At relief 50 that gives 36, and t = 0.28125 mixes the colour
  // towards white: 100 becomes 143.
  const double h00 = (200 - 128) * 50.0 / 100, t = h00 / 128;
  EXPECT_EQ(ppm_pixel(over.get(), 0, 0)[0], (int)(100 * (1 - t) + 255 * t));
  // Column 2 of the image wraps to column 0 of the 2-pixel paper, so the same t applies and 200
  // becomes 215.
  EXPECT_EQ(ppm_pixel(over.get(), 2, 0)[2], (int)(200 * (1 - t) + 255 * t));  // tiled
  EXPECT_EQ(px(over.p, 1, 0), (std::vector<int>{100, 150, 200}));
  v.paperoverlay = 0;
  apply_paper_relief(img.get(), paper.get(), &v);
  // Without overlay the height is half the difference between diagonal neighbours. Here it is -25,
  // and a negative height scales the colour down: f = 0.805 turns 150 into 120.
  const double h = (100 - 200) * 0.5 * 50 / 100, f = 1 + h / 128;
  EXPECT_EQ(ppm_pixel(img.get(), 0, 0)[1], (int)(150 * f));
  // At (1, 1) the neighbour wraps round to (0, 0), and the height is +25. A positive height mixes
  // towards white instead, so 100 becomes 130.
  const double h11 = (200 - 100) * 0.5 * 50 / 100, t11 = h11 / 128;
  EXPECT_EQ(ppm_pixel(img.get(), 1, 1)[0], (int)(100 * (1 - t11) + 255 * t11));
}

}  // namespace

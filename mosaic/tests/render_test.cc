// Scan conversion, lighting and the tile walk on small fixtures whose
// pixels follow from the formulas by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gradients.h"
#include "render.h"

namespace {

TilePoly poly_of(std::initializer_list<GridVertex> pts) {
  TilePoly p;
  polygon_reset(&p);
  for (const GridVertex &v : pts) polygon_add_point(&p, v.x, v.y);
  return p;
}

// A gray canvas over (0, 0, w, h) with BW colours.
struct Canvas {
  std::vector<guchar> src, dest;
  MosaicCanvas c;
  Canvas(int w, int h, const MosaicParams &p, int bpp = 1) : src((size_t)w * h * bpp), dest(src.size()) {
    const guchar none[3] = {0, 0, 0};
    mosaic_canvas_setup(&c, p, none, none, bpp == 2 || bpp == 4, bpp);
    c.src = src.data();
    c.dest = dest.data();
    c.x2 = w, c.y2 = h;
  }
  int at(int x, int y, int b = 0) const { return dest[((size_t)y * c.x2 + x) * c.bpp + b]; }
};

TEST(MosaicScan, SegmentsWidenHalfOpenSpans) {
  gint64 left[4] = {10, 10, 10, 10}, right[4] = {0, 0, 0, 0};
  convert_segment(2, 0, 2, 4, 0, 4, left, right);  // vertical at x = 2
  convert_segment(8, 4, 4, 0, 0, 4, left, right);  // from (4, 0) to (8, 4): x 4.5, 5.5, ...
  convert_segment(0, 1, 9, 1, 0, 4, left, right);  // horizontal: nothing
  EXPECT_EQ(std::vector<gint64>(left, left + 4), (std::vector<gint64>{2, 2, 2, 2}));
  EXPECT_EQ(std::vector<gint64>(right, right + 4), (std::vector<gint64>{4, 5, 6, 7}));
  // Only scanlines 2 and 3 stored: the slope still accumulates from ya.
  gint64 l2[2] = {10, 10}, r2[2] = {0, 0};
  convert_segment(8, 4, 4, 0, 2, 2, l2, r2);
  EXPECT_EQ(r2[0], 6);
  EXPECT_EQ(r2[1], 7);
}

TEST(MosaicScan, LightsOfASquareAt135Degrees) {
  MosaicParams p = mosaic_default_params;
  Canvas cv(1, 1, p);
  const double a = std::sin(135 * G_PI / 180);
  EdgeLight e;
  const struct {
    int xs, ys, xe, ye;
    double light;
  } edges[] = {{2, 2, 6, 2, a}, {6, 2, 6, 6, -a}, {6, 6, 2, 6, -a}, {2, 6, 2, 2, a}};
  for (const auto &t : edges) {
    calc_spec_vec(&e, t.xs, t.ys, t.xe, t.ye, cv.c);
    EXPECT_NEAR(e.light, t.light, 1e-15);
    EXPECT_NEAR(std::fabs(e.light), 0.70710678118654757, 1e-15);
  }
  calc_spec_vec(&e, 3, 3, 3, 3, cv.c);
  EXPECT_EQ(e.norm_x, 0.0);
  EXPECT_EQ(e.norm_y, 0.0);
  // A point on the top edge's line, away from the others (tile_height 1).
  p.tile_height = 1;
  Canvas thin(1, 1, p);
  EdgeLight sq[4];
  for (int i = 0; i < 4; i++) calc_spec_vec(&sq[i], edges[i].xs, edges[i].ys, edges[i].xe, edges[i].ye, thin.c);
  EXPECT_DOUBLE_EQ(calc_spec_contrib(sq, 4, 4, 2, thin.c), 0.25 * a);
  EXPECT_DOUBLE_EQ(calc_spec_contrib(sq, 4, 4, 4, thin.c), 0.0);
}

// Without supersampling a square with integer corners covers whole pixels;
// each pixel is colour + relief toward fore or back.
TEST(MosaicScan, SquareWithoutAntialiasing) {
  MosaicParams p = mosaic_default_params;
  p.antialiasing = 0;
  p.tile_height = 2.5;
  Canvas cv(9, 9, p);
  std::fill(cv.dest.begin(), cv.dest.end(), 7);
  const guchar colour[1] = {100};
  fill_poly_color(poly_of({{2, 2}, {6, 2}, {6, 6}, {2, 6}}), &cv.c, colour);
  const double a = std::sin(135 * G_PI / 180);
  const auto band = [&](double d, double light) {
    return d < 1 ? light : d <= 2.5 ? (1 - d / 2.5) * light : 0.0;
  };
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++) {
      int want = 7;
      if (x >= 2 && x < 6 && y >= 2 && y < 6) {
        const double relief = (band(y - 2, a) + band(6 - x, -a) + band(6 - y, -a) + band(x - 2, a)) * 0.25;
        const int diff = relief < 0 ? 100 - 0 : 255 - 100;
        want = (255 * (100 + (int)(relief * diff))) / 255;
      }
      EXPECT_EQ(cv.at(x, y), want) << x << "," << y;
    }
}

// With supersampling: the coverage of pixels along the slanted edge of the
// triangle (0, 0), (4, 0), (0, 8), in ninths of 255, with the light off.
TEST(MosaicScan, SupersampledCoverage) {
  MosaicParams p = mosaic_default_params;
  p.antialiasing = 1;
  Canvas cv(6, 9, p);
  cv.c.light_x = cv.c.light_y = 0;
  const guchar white[1] = {255};
  fill_poly_color(poly_of({{0, 0}, {4, 0}, {0, 8}}), &cv.c, white);
  const struct {
    int x, y, coverage;
  } cases[] = {{1, 4, 141}, {2, 2, 141}, {3, 0, 141}, {2, 3, 28}, {3, 1, 28},
               {1, 5, 28},  {0, 5, 255}, {2, 1, 255}, {4, 0, 0},   {3, 3, 0}};
  for (const auto &c : cases) EXPECT_EQ(cv.at(c.x, c.y), c.coverage) << c.x << "," << c.y;
}

// Relief beyond +-1 (a light far stronger than a unit vector) saturates
// instead of wrapping.
TEST(MosaicScan, BytesAreClamped) {
  MosaicParams p = mosaic_default_params;
  p.antialiasing = 0;
  Canvas cv(8, 8, p);
  cv.c.light_x = 40.0, cv.c.light_y = 0.0;
  const guchar colour[1] = {128};
  fill_poly_color(poly_of({{1, 1}, {7, 1}, {7, 7}, {1, 7}}), &cv.c, colour);
  EXPECT_EQ(cv.at(1, 4), 255);  // left edge: lit
  EXPECT_EQ(cv.at(6, 4), 0);    // right edge: shaded
  std::fill(cv.src.begin(), cv.src.end(), 128);
  fill_poly_image(poly_of({{1, 1}, {7, 1}, {7, 7}, {1, 7}}), &cv.c, 0.0);
  EXPECT_EQ(cv.at(1, 4), 255);
  EXPECT_EQ(cv.at(6, 4), 0);
}

// The image fill: source pixel + relief, then + amount, clamped; alpha gets
// the same, and uncovered pixels keep what was there.
TEST(MosaicScan, ImageFillAddsTheAmount) {
  MosaicParams p = mosaic_default_params;
  p.antialiasing = 0;
  p.tile_height = 0.5;
  Canvas cv(6, 6, p, 2);
  for (size_t i = 0; i < cv.src.size(); i++) cv.src[i] = (guchar)(40 + 7 * i);
  std::fill(cv.dest.begin(), cv.dest.end(), 3);
  fill_poly_image(poly_of({{0, 0}, {6, 0}, {6, 6}, {0, 6}}), &cv.c, -50.7);
  // (3, 3) is 3 pixels from every edge: no relief.
  for (int b = 0; b < 2; b++) {
    const int p0 = cv.src[(3 * 6 + 3) * 2 + b];
    EXPECT_EQ(cv.at(3, 3, b), std::max(0, (int)(p0 - 50.7)));
  }
  EXPECT_EQ(cv.c.back[1], 255);
  EXPECT_EQ(cv.c.fore[1], 255);
}

// A 20 x 20 gray selection, 60 left and 200 right of column `step`, and
// the one square tile over it.
struct Walk {
  Canvas cv;
  std::vector<guchar> h, v, m;
  Walk(int step, const MosaicParams &p) : cv(20, 20, p), h(400), v(400), m(400) {
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) cv.src[y * 20 + x] = x < step ? 60 : 200;
    std::vector<guchar> a(400), b(400);
    const GradientKernel s = make_curve(1.0), d = make_curve_d(1.0);
    gradient_column_pass(cv.src.data(), a.data(), 20, 20, 1, s, FALSE);
    gradient_row_pass(a.data(), b.data(), 20, 20, 1, d, TRUE);
    find_max_gradient(b.data(), h.data(), 400, 1);
    gradient_column_pass(cv.src.data(), a.data(), 20, 20, 1, d, TRUE);
    gradient_row_pass(a.data(), b.data(), 20, 20, 1, s, FALSE);
    find_max_gradient(b.data(), v.data(), 400, 1);
    gradient_magnitude(h.data(), v.data(), m.data(), 20, 20);
  }
  void tile(gboolean may_split) {
    TilePoly t = poly_of({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    guchar colour[4] = {0, 0, 0, 0};
    process_poly(&t, may_split, GradientMaps{h.data(), v.data(), m.data()}, &cv.c, colour, FALSE);
  }
};

MosaicParams walk_params() {
  MosaicParams p = mosaic_default_params;
  p.tile_size = 20, p.tile_spacing = 2, p.tile_height = 1, p.antialiasing = 0;
  return p;
}

TEST(MosaicRender, CutAlongAnEdgeThroughTheCentre) {
  Walk w(10, walk_params());
  ASSERT_EQ(w.cv.c.scale, 0.9);
  w.tile(TRUE);
  EXPECT_EQ(w.cv.at(5, 10), 60);
  EXPECT_EQ(w.cv.at(15, 10), 200);
  EXPECT_EQ(w.cv.at(10, 10), 0) << "a strip of grout along the cut";
  // Both halves averaged separately, not shrunk: the left half reaches
  // column 8, the right one at 12 (11 lies on its edge line).
  EXPECT_EQ(w.cv.at(8, 5), 60);
  EXPECT_EQ(w.cv.at(12, 5), 200);
}

TEST(MosaicRender, NoCutNearTheBorderNorWhenNotAllowedNorOnFlatTiles) {
  Walk near(3, walk_params());
  near.tile(TRUE);
  // One colour: the mean over the whole unshrunk tile, 3 columns of 60.
  EXPECT_EQ(near.cv.at(10, 10), (3 * 60 + 17 * 200) / 20);
  EXPECT_EQ(near.cv.at(5, 10), near.cv.at(10, 10));
  Walk centred(10, walk_params());
  centred.tile(FALSE);
  EXPECT_EQ(centred.cv.at(10, 10), 130);
  Walk flat(0, walk_params());
  flat.tile(TRUE);
  EXPECT_EQ(flat.cv.at(10, 10), 200);
  const PolyDirection d = find_poly_dir(poly_of({{0, 0}, {20, 0}, {20, 20}, {0, 20}}),
                                        GradientMaps{flat.h.data(), flat.v.data(), flat.m.data()}, &flat.cv.c);
  EXPECT_EQ(d.dir_x, 128);
  EXPECT_EQ(d.dir_y, 128);
}

TEST(MosaicRender, ClipHalvesAndTheCrossing) {
  TilePoly square = poly_of({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}), out;
  polygon_reset(&out);
  clip_poly({0, 1}, {-0.5, 0}, square, &out);  // keeps x <= -0.5
  ASSERT_EQ(out.npts, 4);
  double min_x, min_y, max_x, max_y;
  polygon_extents(&out, &min_x, &min_y, &max_x, &max_y);
  EXPECT_EQ(min_x, -2);
  EXPECT_EQ(max_x, -0.5);
  EXPECT_EQ(min_y, -2);
  EXPECT_EQ(max_y, 2);
  polygon_reset(&out);
  clip_poly({0, 1}, {-5, 0}, square, &out);  // the line misses the square
  EXPECT_EQ(out.npts, 0);
}

// Draws of one grid_render: one per cell, then per tile one for the sign
// and, for varied tiles, one for the amount; smooth fills draw nothing.
TEST(MosaicRender, DrawCounts) {
  for (double variation : {0.0, 1.0})
    for (int type : {SQUARES, HEXAGONS, OCTAGONS}) {
      MosaicParams p = mosaic_default_params;
      p.tile_type = type;
      p.color_variation = variation;
      Canvas cv(40, 30, p, 3);
      for (size_t i = 0; i < cv.src.size(); i++) cv.src[i] = (guchar)(i * 13);
      std::vector<guchar> flat(40 * 30, 128), m(40 * 30, 0);
      MosaicGrid g;
      grid_create(&g, p, 0, 0, 40, 30);
      std::srand(1);
      std::vector<double> progress;
      grid_render(g, GradientMaps{flat.data(), flat.data(), m.data()}, &cv.c,
                  [&](double f) { progress.push_back(f); });
      const int after = std::rand();
      const long cells = (long)(g.grid_rows + 1) * (g.grid_cols + 1);
      const long tiles = cells * (long)grid_cell_tiles(type).size();
      const long draws = cells + tiles * (variation > 0 ? 2 : 1);
      std::srand(1);
      for (long i = 0; i < draws; i++) std::rand();
      EXPECT_EQ(std::rand(), after) << type << " " << variation;
      ASSERT_EQ((long)progress.size(), cells + 1);
      EXPECT_DOUBLE_EQ(progress[1], 1.0 / cells);
      EXPECT_EQ(progress.back(), 1.0);
    }
}

// Rough surfaces: one draw per edge and painted pixel, the same picture
// from the same sequence, and a picture unlike the smooth one.
TEST(MosaicRender, RoughSurfacesRepeat) {
  std::vector<guchar> pictures[3];
  for (int run = 0; run < 3; run++) {
    MosaicParams p = mosaic_default_params;
    p.tile_type = SQUARES;
    p.tile_surface = run < 2 ? ROUGH : SMOOTH;
    Canvas cv(30, 30, p, 1);
    for (size_t i = 0; i < cv.src.size(); i++) cv.src[i] = (guchar)(i % 251);
    std::vector<guchar> flat(900, 128), m(900, 0);
    MosaicGrid g;
    grid_create(&g, p, 0, 0, 30, 30);
    std::srand(1);
    grid_render(g, GradientMaps{flat.data(), flat.data(), m.data()}, &cv.c, nullptr);
    pictures[run] = cv.dest;
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_NE(pictures[0], pictures[2]);
}

}  // namespace

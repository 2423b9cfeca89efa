// Grid geometry, the tiles of a cell, polygon operations and the
// localisation with its draws from the C library generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "grid.h"

namespace {

// Follows the path from grid vertices to tile polygons, then the step that moves vertices toward
// strong gradients. The geometry tests build small grids and compare coordinates, mostly exactly;
// the cell and polygon tests work on the TilePoly that collects a tile's corners. The localisation
// tests that expect jitter replay rand () beside the code, so both sides must start from
// restart_generator and draw in the same order. The generator is global, so the replay must not
// overlap the call under test.
TEST(MosaicGrid, SquaresOfTruncatedSize) {
  MosaicGrid g;
  // 15.9 becomes 15: (100 + 14) / 15 gives 7 columns and (30 + 14) / 15 gives 2 rows. A ring one
  // cell wide makes the store 9 x 4, which is why row and column -1 are valid indices.
  grid_create_squares(&g, 15.9, 10, 20, 110, 50);  // 100 x 30
  EXPECT_EQ(g.grid_cols, 7);
  EXPECT_EQ(g.grid_rows, 2);
  EXPECT_EQ(g.grid_multiple, 1);
  EXPECT_EQ(g.grid_rowstride, 9);
  EXPECT_EQ(g.vertices.size(), 4u * 9u);
  for (int r = -1; r <= 2; r++)
    for (int c = -1; c <= 7; c++) {
      EXPECT_EQ(g.at(r, c).x, 10 + 7 + 15 * c);
      EXPECT_EQ(g.at(r, c).y, 20 + 7 + 15 * r);
    }
  // Narrower than a tile: one cell, still ringed.
  grid_create_squares(&g, 15, 0, 0, 4, 3);
  EXPECT_EQ(g.grid_cols, 1);
  EXPECT_EQ(g.grid_rows, 1);
  EXPECT_EQ(g.vertices.size(), 9u);
  EXPECT_EQ(g.at(-1, -1).x, 7 - 15);
}

TEST(MosaicGrid, HexagonsAndOctagons) {
  const double ts = 20, h = 10, s = 2 * h / std::sqrt(3.0), q = h / std::sqrt(3.0),
               period = 6 * h / std::sqrt(3.0);
  MosaicGrid g;
  grid_create_hexagons(&g, ts, 5, 7, 105, 57);
  EXPECT_EQ(g.grid_rows, (int)((50 + ts - 1) / ts));
  EXPECT_EQ(g.grid_cols, (int)((100 + 2 * period - 1) / period));
  EXPECT_EQ(g.grid_multiple, 4);
  EXPECT_EQ(g.grid_rowstride, (g.grid_cols + 2) * 4);
  const double X = 5 + 2 * period + q, Y = 7 + 1 * ts;
  // The column index counts vertices, four per hexagon cell, so 2 * 4 is the first vertex of cell
  // column 2.
  const GridVertex *v = &g.at(1, 2 * 4);
  EXPECT_EQ(v[0].x, X);
  EXPECT_EQ(v[1].x, X + s);
  EXPECT_EQ(v[2].x, X + s + q);
  EXPECT_EQ(v[2].y, Y + h);
  EXPECT_EQ(v[3].x, X - q);

  // t is the octagon's side and d the extent of a slanted side along each axis: t + 2d = t (1 +
  // sqrt 2) = 24.
  const double t = 24 / (1 + std::sqrt(2.0)), d = t * std::sqrt(2.0) / 2, p = 24 + t;
  grid_create_octagons(&g, 24, 0, 0, 80, 60);
  EXPECT_EQ(g.grid_rows, (int)((60 + p - 1) / p));
  EXPECT_EQ(g.grid_cols, (int)((80 + 2 * p - 1) / p));
  EXPECT_EQ(g.grid_multiple, 8);
  const GridVertex *o = &g.at(-1, -8);
  const double ox = -p, oy = -p;
  const double want[8][2] = {{ox, oy},         {ox + t, oy},           {ox + t + d, oy + d},
                             {ox + t + d, oy + d + t}, {ox + t, oy + 2 * d + t}, {ox, oy + 2 * d + t},
                             {ox - d, oy + d + t},     {ox - d, oy + d}};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(o[k].x, want[k][0]) << k;
    EXPECT_EQ(o[k].y, want[k][1]) << k;
  }
  // The octagon spans tile_size across.
  EXPECT_NEAR(o[2].x - o[7].x, 24.0, 1e-12);
}

TEST(MosaicGrid, CellTiles) {
  MosaicGrid g;
  grid_create_squares(&g, 10, 0, 0, 30, 30);
  TilePoly poly;
  grid_tile_polygon(g, grid_cell_tiles(SQUARES)[0], 0, 1, &poly);
  ASSERT_EQ(poly.npts, 4);
  // The corners are the vertices of cells (0, 1), (0, 2), (1, 2) and (1, 1), at 5 + 10 x index, so
  // a tile reaches into the next row and column.
  const double want[4][2] = {{15, 5}, {25, 5}, {25, 15}, {15, 15}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(poly.pts[i].x, want[i][0]);
    EXPECT_EQ(poly.pts[i].y, want[i][1]);
  }
  EXPECT_EQ(grid_cell_tiles(HEXAGONS).size(), 2u);
  const std::vector<TileShape> &oct = grid_cell_tiles(OCTAGONS);
  ASSERT_EQ(oct.size(), 4u);
  EXPECT_TRUE(oct[0].may_split && oct[1].may_split);
  EXPECT_FALSE(oct[2].may_split || oct[3].may_split);
  // Hexagon B shares its first corner with hexagon A's third.
  grid_create_hexagons(&g, 20, 0, 0, 60, 60);
  TilePoly a, b;
  grid_tile_polygon(g, grid_cell_tiles(HEXAGONS)[0], 0, 0, &a);
  grid_tile_polygon(g, grid_cell_tiles(HEXAGONS)[1], 0, 0, &b);
  EXPECT_EQ(a.pts[2].x, b.pts[0].x);
  EXPECT_EQ(a.pts[3].x, g.at(1, 1).x);  // V(1, 0, 1)
  EXPECT_EQ(a.pts[3].y, g.at(1, 1).y);
  EXPECT_EQ(b.pts[1].x, g.at(0, 4 + 3).x);  // V(0, 1, 3)
  EXPECT_EQ(b.pts[2].y, g.at(1, 4).y);      // V(1, 1, 0)
}

std::string printed;
void capture_print(const gchar *s) { printed += s; }

TEST(MosaicPolygon, OperationsAndTheTwelvePointCap) {
  TilePoly p;
  polygon_reset(&p);
  double cx = -1, cy = -1, a = -1, b = -1, c = -1, d = -1;
  EXPECT_FALSE(polygon_find_center(&p, &cx, &cy));
  EXPECT_FALSE(polygon_extents(&p, &a, &b, &c, &d));
  EXPECT_EQ(cx, -1);
  EXPECT_EQ(a, -1);
  // The handler is a plain function pointer without user data, so the text collects in a global.
  // The old handler goes back before the ASSERT lines, which may leave the test early.
  GPrintFunc old = g_set_print_handler(capture_print);
  printed.clear();
  for (int i = 0; i < 14; i++) polygon_add_point(&p, i, 2 * i);
  g_set_print_handler(old);
  EXPECT_EQ(p.npts, 12);
  EXPECT_EQ(p.pts[11].x, 11);
  EXPECT_EQ(printed, "Unable to add additional point.\nUnable to add additional point.\n");
  ASSERT_TRUE(polygon_find_center(&p, &cx, &cy));
  EXPECT_EQ(cx, 5.5);
  EXPECT_EQ(cy, 11);
  polygon_translate(&p, 1, -1);
  polygon_scale(&p, 2);
  // The points span (0, 0) to (11, 22). Shifting gives (1, -1) to (12, 21), then doubling gives
  // (2, -2) to (24, 42).
  ASSERT_TRUE(polygon_extents(&p, &a, &b, &c, &d));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 24);
  EXPECT_EQ(d, 42);
}

MosaicParams params(double size, double neatness) {
  MosaicParams p = mosaic_default_params;
  p.tile_size = size;
  p.tile_neatness = neatness;
  return p;
}

// The generator as the plug-in finds it: never seeded.
void restart_generator() { std::srand(1); }

TEST(MosaicLocalize, NeatnessOneKeepsTruncatedPositions) {
  MosaicGrid g, before;
  // Hexagon vertices have fractional coordinates, so the truncation shows. Some ring vertices are
  // negative and truncate toward zero.
  grid_create_hexagons(&g, 13, 0, 0, 40, 30);
  before = g;
  std::vector<guchar> m(40 * 30, 50);
  restart_generator();
  grid_localize(&g, params(13, 1.0), m.data(), 0, 0, 40, 30);
  for (size_t i = 0; i < g.vertices.size(); i++) {
    EXPECT_EQ(g.vertices[i].x, std::trunc(before.vertices[i].x)) << i;
    EXPECT_EQ(g.vertices[i].y, std::trunc(before.vertices[i].y)) << i;
  }
}

// On a flat map every vertex takes the jitter fallback: two draws per
// vertex in storage order, nothing else drawn.
TEST(MosaicLocalize, FlatMapScattersByTheDraws) {
  MosaicGrid g, before;
  grid_create_squares(&g, 20, 0, 0, 50, 50);
  before = g;
  std::vector<guchar> m(50 * 50, 0);
  restart_generator();
  grid_localize(&g, params(20, 0.0), m.data(), 0, 0, 50, 50);
  // One extra draw marks where the generator stands after the call; the replay below must end at
  // the same place.
  const int after = std::rand();
  restart_generator();
  const double w = 20, half = 10;
  double spread = 0;
  for (size_t i = 0; i < g.vertices.size(); i++) {
    // x is drawn before y. With w = 20 the offset runs from -10 to 10, truncated toward zero.
    const int jx = (int)(w * (std::rand() / 2147483646.0) - half);
    const int jy = (int)(w * (std::rand() / 2147483646.0) - half);
    EXPECT_EQ(g.vertices[i].x, before.vertices[i].x + jx) << i;
    EXPECT_EQ(g.vertices[i].y, before.vertices[i].y + jy) << i;
    spread = std::max(spread, std::fabs((double)jx));
  }
  EXPECT_EQ(std::rand(), after) << "two draws per vertex";
  EXPECT_GT(spread, 5);
  EXPECT_LE(spread, 10);
}

// A window of 5 x 5 around the vertex at (10, 10): equal to the first pixel
// does not attract, strictly stronger does, and the first of equal maxima
// in row order wins.
TEST(MosaicLocalize, StrictlyStrongerFirstInRowOrder) {
  const int W = 30, H = 30;
  MosaicGrid g;
  grid_create_squares(&g, 20, 0, 0, W, H);  // vertex of cell (0, 0) at (10, 10)
  const MosaicParams p = params(20, 0.75);  // w = 5, window 8..13 x 8..13
  // In the second case (12, 9) beats (13, 9), later in its row, and (9, 11), in a later row. In
  // the third the first pixel already holds 90, so another 90 does not attract; in the last, 90
  // beats 89 even at the far corner.
  struct Case {
    std::vector<std::pair<int, int>> strong;  // pixels set to 90
    int first_value;                          // value at the window's first pixel (8, 8)
    int want_x, want_y;                       // -1: the jitter fallback
  } cases[] = {
      {{{12, 9}}, 0, 12, 9},
      {{{12, 9}, {9, 11}, {13, 9}}, 0, 12, 9},
      {{{11, 10}}, 90, -1, -1},
      {{{13, 13}}, 89, 13, 13},
  };
  for (const Case &c : cases) {
    std::vector<guchar> m(W * H, 0);
    for (auto [x, y] : c.strong) m[y * W + x] = 90;
    m[8 * W + 8] = (guchar)c.first_value;
    // grid_localize moves vertices in place, so each case starts from a copy.
    MosaicGrid work = g;
    restart_generator();
    grid_localize(&work, p, m.data(), 0, 0, W, H);
    // Vertex (0, 0) is the (cols + 2) + 1 th in storage order.
    restart_generator();
    int jx = 0, jy = 0;
    // The ring row holds 2 + 2 = 4 vertices and the ring cell to the left is one more, so the
    // sixth pair of draws belongs to vertex (0, 0) and is what remains in jx and jy.
    for (int i = 0; i <= (g.grid_cols + 2) + 1; i++) {
      jx = (int)(5 * (std::rand() / 2147483646.0) - 2.5);
      jy = (int)(5 * (std::rand() / 2147483646.0) - 2.5);
    }
    const GridVertex &v = work.at(0, 0);
    EXPECT_EQ(v.x, c.want_x < 0 ? 10 + jx : c.want_x);
    EXPECT_EQ(v.y, c.want_y < 0 ? 10 + jy : c.want_y);
  }
}

}  // namespace

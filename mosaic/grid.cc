/*
 * Lays a lattice of vertices over the selection, moves them toward strong edges and reads tiles
 * back out of it as polygons. A builder must fill the grid first, then grid_localize shifts the
 * vertices in place, and grid_tile_polygon collects corners through the tables of grid_cell_tiles.
 * Those tables rely on the vertex numbering of the builder for the same tile type. Neighbouring
 * tiles share stored vertices, so a moved vertex moves in each of them and opens no gap.
 */
#include "grid.h"

#include <cmath>
#include <cstdlib>

namespace {

// (rows + 2) x (cols + 2) x multiple vertices; a count beyond memory ends
// the process like any failed allocation.
void grid_allocate(MosaicGrid *grid, gint64 rows, gint64 cols, gint multiple) {
  // Leaves room for the two padding cells, so rows + 2 and cols + 2 still fit a gint; g_error does
  // not return.
  if (rows > G_MAXINT - 2 || cols > G_MAXINT - 2)
    g_error("mosaic: a grid of %" G_GINT64_FORMAT " x %" G_GINT64_FORMAT " cells is too large",
            rows, cols);
  gsize n = 0;
  if (!g_size_checked_mul(&n, (gsize)(rows + 2), (gsize)(cols + 2)) ||
      !g_size_checked_mul(&n, n, (gsize)multiple))
    g_error("mosaic: a grid of %" G_GINT64_FORMAT " x %" G_GINT64_FORMAT " cells is too large",
            rows, cols);
  grid->grid_rows = (gint)rows;
  grid->grid_cols = (gint)cols;
  grid->grid_multiple = multiple;
  // MosaicGrid::at finds rows by this stride, so it must include the padding columns.
  grid->grid_rowstride = (cols + 2) * multiple;
  grid->vertices.assign(n, GridVertex{0.0, 0.0});
}

}  // namespace

// Advances the C library's shared generator, so results depend on its seed and on the order of
// calls.
gdouble fp_rand(gdouble val) { return val * (std::rand() / 2147483646.0); }

void grid_create_squares(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2,
                         gint y2) {
  // The size is cut to whole pixels and the counts round up: size 15 over width 100 gives (15 +
  // 99) / 15 = 7 columns. Vertices sit at x1 + 7 + 15c, from x1 - 8 to x1 + 112 with the padding,
  // which covers the selection.
  const gint64 size = (gint64)tile_size;
  const gint64 width = (gint64)x2 - x1, height = (gint64)y2 - y1;
  grid_allocate(grid, (size + height - 1) / size, (size + width - 1) / size, 1);
  for (gint r = -1; r <= grid->grid_rows; r++)
    for (gint c = -1; c <= grid->grid_cols; c++) {
      GridVertex &v = grid->at(r, c);
      v.x = (gdouble)(x1 + size / 2 + (gint64)c * size);
      v.y = (gdouble)(y1 + size / 2 + (gint64)r * size);
    }
}

void grid_create_hexagons(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2,
                          gint y2) {
  const gdouble width = (gdouble)x2 - x1, height = (gdouble)y2 - y1;
  // h is half the hexagon's height, s its side and q half a side. A period of three sides holds
  // two staggered hexagons: tile size 10 gives s = 5.77, q = 2.89 and a period of 17.32.
  const gdouble h = tile_size / 2.0;
  const gdouble s = 2.0 * h / std::sqrt(3.0);
  const gdouble q = h / std::sqrt(3.0);
  const gdouble period = 6.0 * h / std::sqrt(3.0);
  grid_allocate(grid, (gint64)((height + tile_size - 1) / tile_size),
                (gint64)((width + 2 * period - 1) / period), 4);
  for (gint r = -1; r <= grid->grid_rows; r++)
    for (gint c = -1; c <= grid->grid_cols; c++) {
      const gdouble X = x1 + c * period + q, Y = y1 + r * tile_size;
      GridVertex *v = &grid->at(r, (gint64)c * 4);
      v[0] = {X, Y};
      v[1] = {X + s, Y};
      v[2] = {X + s + q, Y + h};
      v[3] = {X - q, Y + h};
    }
}

void grid_create_octagons(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2,
                          gint y2) {
  const gdouble width = (gdouble)x2 - x1, height = (gdouble)y2 - y1;
  // t is the octagon's side and d the extent of its slanted sides, so t + 2d is the tile size.
  // Octagons in a row lie t apart, leaving room for a square: size 10 gives t = 4.14, d = 2.93 and
  // p = 14.14.
  const gdouble t = tile_size / (1.0 + std::sqrt(2.0));
  const gdouble d = t * std::sqrt(2.0) / 2.0;
  const gdouble p = tile_size + t;
  grid_allocate(grid, (gint64)((height + p - 1) / p), (gint64)((width + 2 * p - 1) / p), 8);
  for (gint r = -1; r <= grid->grid_rows; r++)
    for (gint c = -1; c <= grid->grid_cols; c++) {
      const gdouble X = x1 + c * p, Y = y1 + r * p;
      GridVertex *v = &grid->at(r, (gint64)c * 8);
      v[0] = {X, Y};
      v[1] = {X + t, Y};
      v[2] = {X + t + d, Y + d};
      v[3] = {X + t + d, Y + d + t};
      v[4] = {X + t, Y + 2 * d + t};
      v[5] = {X, Y + 2 * d + t};
      v[6] = {X - d, Y + d + t};
      v[7] = {X - d, Y + d};
    }
}

void grid_create(MosaicGrid *grid, const MosaicParams &p, gint x1, gint y1, gint x2, gint y2) {
  switch (p.tile_type) {
    case SQUARES:
      grid_create_squares(grid, p.tile_size, x1, y1, x2, y2);
      break;
    case HEXAGONS:
      grid_create_hexagons(grid, p.tile_size, x1, y1, x2, y2);
      break;
    default:
      grid_create_octagons(grid, p.tile_size, x1, y1, x2, y2);
      break;
  }
}

void grid_localize(MosaicGrid *grid, const MosaicParams &p, const guchar *m_grad, gint x1,
                   gint y1, gint x2, gint y2) {
  const gint64 width = (gint64)x2 - x1;
  // Size 16 and neatness 0.5 give w = 8: jitter within -4..4 and a window of 9 x 9 pixels.
  // Neatness 1 gives w = 0, so the vertex is just truncated to whole pixels.
  const gdouble w = (1.0 - p.tile_neatness) * (gint)p.tile_size;
  const gdouble half = w / 2.0;
  const gint64 side = mosaic_trunc(w), half_side = mosaic_trunc(half);
  const auto clamp_x = [x1, x2](gint64 v) { return v < x1 ? x1 : v >= x2 ? x2 - 1 : v; };
  const auto clamp_y = [y1, y2](gint64 v) { return v < y1 ? y1 : v >= y2 ? y2 - 1 : v; };
  const gint64 m = grid->grid_multiple;
  for (gint r = -1; r <= grid->grid_rows; r++)
    for (gint64 j = -m; j <= (grid->grid_cols + 1) * m - 1; j++) {
      GridVertex &v = grid->at(r, j);
      // Both draws are made even if an edge is found below, which keeps the random sequence
      // independent of the image.
      gint fx = mosaic_trunc(v.x + mosaic_trunc(fp_rand(w) - half));
      gint fy = mosaic_trunc(v.y + mosaic_trunc(fp_rand(w) - half));
      // Both ends are clamped, so a padding vertex far outside searches a single border pixel and
      // keeps its fallback.
      const gint64 i1 = clamp_x(mosaic_trunc(v.x - half_side));
      const gint64 j1 = clamp_y(mosaic_trunc(v.y - half_side));
      const gint64 i2 = clamp_x(mosaic_trunc(v.x - half_side) + side);
      const gint64 j2 = clamp_y(mosaic_trunc(v.y - half_side) + side);
      // Starts from the window's first pixel and moves just for a strictly larger one, so a flat
      // window keeps the jittered fallback.
      guchar best = m_grad[(j1 - y1) * width + (i1 - x1)];
      for (gint64 y = j1; y <= j2; y++) {
        // Shifted by x1 so that x can index it in image coordinates.
        const guchar *row = m_grad + (y - y1) * width - x1;
        for (gint64 x = i1; x <= i2; x++)
          if (row[x] > best) {
            best = row[x];
            fx = (gint)x;
            fy = (gint)y;
          }
      }
      v.x = fx;
      v.y = fy;
    }
}

// Corners run around each outline, and dr or dc of 1 borrows vertices from the next cell. The
// tables are built once, so the reference stays valid.
const std::vector<TileShape> &grid_cell_tiles(gint tile_type) {
  static const std::vector<TileShape> squares = {
      {4, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, TRUE}};
  static const std::vector<TileShape> hexagons = {
      {6, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {1, 0, 1}, {1, 0, 0}, {0, 0, 3}}, TRUE},
      {6, {{0, 0, 2}, {0, 1, 3}, {1, 1, 0}, {1, 1, 3}, {1, 0, 2}, {1, 0, 1}}, TRUE}};
  static const std::vector<TileShape> octagons = {
      {8,
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}, {0, 0, 7}},
       TRUE},
      {8,
       {{0, 0, 3}, {0, 1, 6}, {0, 1, 5}, {1, 1, 0}, {1, 1, 7}, {1, 0, 2}, {1, 0, 1}, {0, 0, 4}},
       TRUE},
      {4, {{0, 0, 2}, {0, 1, 7}, {0, 1, 6}, {0, 0, 3}}, FALSE},
      {4, {{0, 0, 5}, {0, 0, 4}, {1, 0, 1}, {1, 0, 0}}, FALSE}};
  switch (tile_type) {
    case SQUARES:
      return squares;
    case HEXAGONS:
      return hexagons;
    default:
      return octagons;
  }
}

// Corners reach one cell down and right, so r may run from -1 to grid_rows - 1 and c from -1 to
// grid_cols - 1. For hexagons, corner {1, 0, 1} of cell (2, 3) is at(3, 3 * 4 + 1).
void grid_tile_polygon(const MosaicGrid &grid, const TileShape &shape, gint r, gint c,
                       TilePoly *poly) {
  polygon_reset(poly);
  for (gint i = 0; i < shape.npts; i++) {
    const TileCorner &k = shape.corners[i];
    const GridVertex &v =
        grid.at(r + k.dr, (gint64)(c + k.dc) * grid.grid_multiple + k.k);
    polygon_add_point(poly, v.x, v.y);
  }
}

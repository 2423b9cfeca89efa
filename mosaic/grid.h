// The grids of tile vertices laid over the selection (squares, hexagons,
// octagons with squares), the tiles each grid cell yields, and the pull of
// every vertex toward the strongest edge nearby.
#ifndef MOSAIC_GRID_H
#define MOSAIC_GRID_H

#include <glib.h>

#include <vector>

#include "params.h"
#include "polygon.h"

// Vertex k of cell (r, c) is at(r, c * grid_multiple + k); cells run from
// -1 to grid_rows and from -1 to grid_cols (one padding cell all round).
struct MosaicGrid {
  std::vector<GridVertex> vertices;
  gint grid_rows = 0, grid_cols = 0;
  gint grid_row_pad = 1, grid_col_pad = 1;
  gint grid_multiple = 1;
  gint64 grid_rowstride = 0;

  GridVertex &at(gint r, gint64 j) {
    return vertices[(gsize)((r + grid_row_pad) * grid_rowstride + grid_col_pad * grid_multiple + j)];
  }
  const GridVertex &at(gint r, gint64 j) const {
    return const_cast<MosaicGrid *>(this)->at(r, j);
  }
};

// tile_size * (C generator draw / 2147483646.0).
gdouble fp_rand(gdouble val);

// The builders need 1 <= tile_size <= 2^24 (mosaic_params_valid).
void grid_create_squares(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2, gint y2);
void grid_create_hexagons(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2,
                          gint y2);
void grid_create_octagons(MosaicGrid *grid, gdouble tile_size, gint x1, gint y1, gint x2,
                          gint y2);
// The builder for p.tile_type.
void grid_create(MosaicGrid *grid, const MosaicParams &p, gint x1, gint y1, gint x2, gint y2);

// Moves every vertex onto the strongest pixel of m_grad (W x H bytes over
// the selection) in its window, else to its jittered fallback; two fp_rand
// draws per vertex, in storage order.
void grid_localize(MosaicGrid *grid, const MosaicParams &p, const guchar *m_grad, gint x1,
                   gint y1, gint x2, gint y2);

// One tile of a cell: vertex (dr, dc, k) is vertex k of cell (r + dr, c + dc).
struct TileCorner {
  gint dr, dc, k;
};
struct TileShape {
  gint npts;
  TileCorner corners[8];
  gboolean may_split;
};
// The tiles of one cell for tile_type, in rendering order.
const std::vector<TileShape> &grid_cell_tiles(gint tile_type);
// Builds the tile of cell (r, c) into poly.
void grid_tile_polygon(const MosaicGrid &grid, const TileShape &shape, gint r, gint c,
                       TilePoly *poly);

#endif

// The tile walk: every cell of the localised grid becomes its tiles; a tile
// that straddles a strong edge is cut in two along it; each tile or half is
// coloured, shrunk about its centre and painted over the grout.
#ifndef MOSAIC_RENDER_H
#define MOSAIC_RENDER_H

#include <glib.h>

#include <functional>

#include "grid.h"
#include "scan.h"

// The three gradient maps over the selection, W x H bytes each.
struct GradientMaps {
  const guchar *h_grad, *v_grad, *m_grad;
};

struct PolyDirection {
  gdouble dir_x, dir_y, loc_x, loc_y;
};

// Mean gradient bytes and mean position of the edge pixels (magnitude above
// 7.5) under the polygon; (128, 128) and (0, 0) when at most a tenth of its
// pixels are edge pixels, (0, 0) and (0, 0) when it covers none.
PolyDirection find_poly_dir(const TilePoly &poly, const GradientMaps &maps, MosaicCanvas *c);

// Keeps the part of poly on the side of the line through o along l where
// l.x (y - o.y) - l.y (x - o.x) >= 0, appending to out.
void clip_poly(GridVertex l, GridVertex o, const TilePoly &poly, TilePoly *out);
void clip_point(GridVertex l, GridVertex o, gdouble x1, gdouble y1, gdouble x2, gdouble y2,
                TilePoly *out);

// The average colour of the selection pixels under poly plus amount, into
// colour; colour keeps its contents when poly covers none.
void find_poly_color(const TilePoly &poly, MosaicCanvas *c, guchar *colour, gdouble amount);
void scale_poly(TilePoly *poly, gdouble cx, gdouble cy, gdouble s);
void render_poly(TilePoly *poly, MosaicCanvas *c, guchar *colour, gdouble amount);
void split_poly(TilePoly *poly, MosaicCanvas *c, guchar *colour, const PolyDirection &dir,
                gdouble amount);
void process_poly(TilePoly *poly, gboolean may_split, const GradientMaps &maps, MosaicCanvas *c,
                  guchar *colour, gboolean vary);

// Paints the grout over the selection, then every tile of every cell;
// progress receives done / total after each cell and 1.0 at the end.
void grid_render(const MosaicGrid &grid, const GradientMaps &maps, MosaicCanvas *c,
                 const std::function<void(gdouble)> &progress);

#endif

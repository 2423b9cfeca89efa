// Tile outlines: points in drawable coordinates and the operations the grid
// and the renderer apply to them.
#ifndef MOSAIC_POLYGON_H
#define MOSAIC_POLYGON_H

#include <glib.h>

#include <cmath>

// Capacity of a tile outline; clipping a tile never needs more.
#define MAX_POINTS 12

struct GridVertex {
  gdouble x, y;
};

struct TilePoly {
  gint32 npts;
  GridVertex pts[MAX_POINTS];
};

// Appends (x, y); a full polygon prints "Unable to add additional point.\n"
// and stays as it is.
void polygon_add_point(TilePoly *poly, gdouble x, gdouble y);
void polygon_reset(TilePoly *poly);
// The mean of the vertices; FALSE and nothing written for an empty polygon.
gboolean polygon_find_center(const TilePoly *poly, gdouble *cx, gdouble *cy);
void polygon_translate(TilePoly *poly, gdouble tx, gdouble ty);
void polygon_scale(TilePoly *poly, gdouble s);
// The bounding box; FALSE and nothing written for an empty polygon.
gboolean polygon_extents(const TilePoly *poly, gdouble *min_x, gdouble *min_y, gdouble *max_x,
                         gdouble *max_y);

// trunc (v) as an int: values beyond the int range saturate, NaN gives 0.
// Values in range convert exactly as a plain cast does.
inline gint mosaic_trunc(gdouble v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return G_MAXINT;
  if (v <= -2147483648.0) return G_MININT;
  return (gint)v;
}

#endif

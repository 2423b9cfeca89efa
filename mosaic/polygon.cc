/*
 * Edits and measures tile outlines held in a fixed array, of which only the first npts points
 * count. The renderer moves a tile's centre to the origin, scales and moves it back, and builds
 * clipped halves point by point after a reset.
 */
#include "polygon.h"

#include <libintl.h>

void polygon_add_point(TilePoly *poly, gdouble x, gdouble y) {
  if (poly->npts < MAX_POINTS) {
    poly->pts[poly->npts].x = x;
    poly->pts[poly->npts].y = y;
    poly->npts++;
  } else {
    g_print("%s", gettext("Unable to add additional point.\n"));
  }
}

void polygon_reset(TilePoly *poly) { poly->npts = 0; }

gboolean polygon_find_center(const TilePoly *poly, gdouble *cx, gdouble *cy) {
  if (poly->npts <= 0) return FALSE;
  // A mean of corners, not of area: (0, 0), (4, 0), (4, 2), (0, 2) give (2, 1).
  gdouble sx = 0.0, sy = 0.0;
  for (gint i = 0; i < poly->npts; i++) {
    sx += poly->pts[i].x;
    sy += poly->pts[i].y;
  }
  *cx = sx / poly->npts;
  *cy = sy / poly->npts;
  return TRUE;
}

void polygon_translate(TilePoly *poly, gdouble tx, gdouble ty) {
  for (gint i = 0; i < poly->npts; i++) {
    poly->pts[i].x += tx;
    poly->pts[i].y += ty;
  }
}

void polygon_scale(TilePoly *poly, gdouble s) {
  for (gint i = 0; i < poly->npts; i++) {
    poly->pts[i].x *= s;
    poly->pts[i].y *= s;
  }
}

gboolean polygon_extents(const TilePoly *poly, gdouble *min_x, gdouble *min_y, gdouble *max_x,
                         gdouble *max_y) {
  if (poly->npts <= 0) return FALSE;
  // Starting from the first point instead of zero keeps the box right when it lies wholly at
  // negative or positive coordinates.
  gdouble x0 = poly->pts[0].x, y0 = poly->pts[0].y, x1 = x0, y1 = y0;
  for (gint i = 1; i < poly->npts; i++) {
    const GridVertex &p = poly->pts[i];
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
  }
  *min_x = x0, *min_y = y0, *max_x = x1, *max_y = y1;
  return TRUE;
}

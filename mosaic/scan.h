// Scan conversion of tile polygons, with optional 3 x 3 supersampling, and
// the relief lighting that paints a tile into the destination image.
#ifndef MOSAIC_SCAN_H
#define MOSAIC_SCAN_H

#include <glib.h>

#include <vector>

#include "params.h"
#include "polygon.h"

// One polygon edge: its start point, unit normal ((0, 0) for a zero-length
// edge) and the normal's dot product with the light direction.
struct EdgeLight {
  gdouble base_x, base_y;
  gdouble norm_x, norm_y;
  gdouble light;
};

// The covered spans of a polygon's scanlines, kept only for the scanlines
// first .. first + count - 1 (in supersampled units): left[i] <= x < right[i]
// covers scanline first + i. xmin .. ymax are the truncated extents in
// pixels.
struct ScanSpans {
  gint64 xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  gint64 first = 0, count = 0;
  std::vector<gint64> left, right;
};

// Widens the stored spans of the scanlines from ya to yb - 1 that the edge
// crosses; the edge's x advances by its slope scanline by scanline, from
// the middle of scanline ya.
void convert_segment(gint64 xa, gint64 ya, gint64 xb, gint64 yb, gint64 offset, gint64 count,
                     gint64 *left, gint64 *right);

// Scan-converts poly with sub subsamples per pixel, keeping the scanlines
// of pixel rows y_lo .. y_hi - 1. FALSE for an empty polygon.
gboolean scan_polygon(const TilePoly &poly, gint sub, gint y_lo, gint y_hi, ScanSpans *spans);

// Everything a tile is painted with: the record, the lighting set once per
// run, the selection's source pixels (never the painted ones) and the
// destination, both W x H x bpp over the selection x1, y1, x2, y2.
struct MosaicCanvas {
  MosaicParams mvals;
  gdouble light_x = 0.0, light_y = 0.0, scale = 1.0;
  guchar fore[4] = {0, 0, 0, 0}, back[4] = {0, 0, 0, 0};
  const guchar *src = nullptr;
  guchar *dest = nullptr;
  gint x1 = 0, y1 = 0, x2 = 0, y2 = 0, bpp = 1;

  EdgeLight vecs[MAX_POINTS];
  ScanSpans spans;         // reused from tile to tile
  std::vector<gint> accum;  // the coverage accumulator row
  std::vector<gint> coverage;     // per pixel of a row
  std::vector<gdouble> relief;    // per pixel of a row

  gsize offset(gint64 x, gint64 y) const {
    return ((gsize)(y - y1) * (gsize)(x2 - x1) + (gsize)(x - x1)) * (gsize)bpp;
  }
};

// The run's lighting: light_x, light_y from light_dir, scale from the
// spacing, fore and back from grout_color (fg, bg: the host's colours, RGB),
// opaque when the drawable has alpha.
void mosaic_canvas_setup(MosaicCanvas *canvas, const MosaicParams &p, const guchar fg[3],
                         const guchar bg[3], gboolean has_alpha, gint bpp);

void calc_spec_vec(EdgeLight *vec, gint xs, gint ys, gint xe, gint ye, const MosaicCanvas &c);
// The relief at (x, y): a quarter of the lights of the edges within
// tile_height; ROUGH surfaces draw one rand () per edge.
gdouble calc_spec_contrib(const EdgeLight *vecs, gint n, gdouble x, gdouble y,
                          const MosaicCanvas &c);

// Paints poly in one colour (bpp bytes) with relief.
void fill_poly_color(const TilePoly &poly, MosaicCanvas *c, const guchar *colour);
// Paints poly with the source pixels, relief and amount added.
void fill_poly_image(const TilePoly &poly, MosaicCanvas *c, gdouble amount);

#endif

/*
 * Turns the localised grid into painted tiles over a grout background. grid_render lays the grout
 * and walks the cells; process_poly measures the gradients under a tile and hands it to split_poly
 * or render_poly, and both end in paint_poly, which takes the colour, shrinks the outline and
 * fills it. The canvas carries the settings, the pixel buffers and the scratch spans that the next
 * polygon scan overwrites, so tiles are handled one after another.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Calls visit (x, y) for every selection pixel poly covers at pixel
// resolution.
template <typename Visit>
void for_covered_pixels(const TilePoly &poly, MosaicCanvas *c, Visit visit) {
  ScanSpans &s = c->spans;
  if (!scan_polygon(poly, 1, c->y1, c->y2, &s)) return;
  for (gint64 k = 0; k < s.count; k++) {
    const gint64 y = s.first + k;
    const gint64 lo = std::max<gint64>(s.left[k], c->x1), hi = std::min<gint64>(s.right[k], c->x2);
    for (gint64 x = lo; x < hi; x++) visit(x, y);
  }
}

}  // namespace

PolyDirection find_poly_dir(const TilePoly &poly, const GradientMaps &maps, MosaicCanvas *c) {
  PolyDirection d{0.0, 0.0, 0.0, 0.0};
  gint64 edges = 0, pixels = 0;
  const gint64 width = (gint64)c->x2 - c->x1;
  for_covered_pixels(poly, c, [&](gint64 x, gint64 y) {
    pixels++;
    const gint64 e = (y - c->y1) * width + (x - c->x1);
    if (maps.m_grad[e] > 7.5) {
      d.dir_x += maps.h_grad[e];
      d.dir_y += maps.v_grad[e];
      d.loc_x += (gdouble)x;
      d.loc_y += (gdouble)y;
      edges++;
    }
  });
  if (pixels != 0) {
    // With 100 pixels, 10 edge pixels still give the neutral 128, 128, which process_poly reads as
    // zero strength; 11 give the means.
    if ((gdouble)edges / (gdouble)pixels <= 0.1) {
      d = {128.0, 128.0, 0.0, 0.0};
    } else {
      d.dir_x /= edges;
      d.dir_y /= edges;
      d.loc_x /= edges;
      d.loc_y /= edges;
    }
  }
  return d;
}

void clip_point(GridVertex l, GridVertex o, gdouble x1, gdouble y1, gdouble x2, gdouble y2,
                TilePoly *out) {
  const gdouble a1 = x1 - o.x, b1 = y1 - o.y;
  const gdouble a2 = x2 - o.x, b2 = y2 - o.y;
  // The sign tells the side of the line. An edge wholly inside adds its end point, one leaving
  // adds the crossing, one entering adds the crossing and its end. With l (1, 0) and o (0, 0), the
  // edge (2, -1) to (4, 1) has sides -1 and 1, t = 3, and adds (3, 0), then (4, 1).
  const gdouble side1 = l.x * b1 - l.y * a1;
  const gdouble side2 = l.x * b2 - l.y * a2;
  if (side1 < 0.0 && side2 < 0.0) return;
  if (side1 >= 0.0 && side2 >= 0.0) {
    polygon_add_point(out, x2, y2);
    return;
  }
  const gdouble det = l.x * (b1 - b2) - l.y * (a1 - a2);
  if (det == 0.0) {
    polygon_add_point(out, x2, y2);
    return;
  }
  const gdouble t = (a2 * b1 - a1 * b2) / det;
  const gdouble ix = o.x + t * l.x, iy = o.y + t * l.y;
  polygon_add_point(out, ix, iy);
  if (side1 < 0.0) polygon_add_point(out, x2, y2);
}

// The first edge runs from the last point to the first, closing the outline; the caller must reset
// out beforehand.
void clip_poly(GridVertex l, GridVertex o, const TilePoly &poly, TilePoly *out) {
  for (gint i = 0; i < poly.npts; i++) {
    const GridVertex &prev = poly.pts[i == 0 ? poly.npts - 1 : i - 1];
    clip_point(l, o, prev.x, prev.y, poly.pts[i].x, poly.pts[i].y, out);
  }
}

void find_poly_color(const TilePoly &poly, MosaicCanvas *c, guchar *colour, gdouble amount) {
  const gint bpp = c->bpp;
  gint64 sum[4] = {0, 0, 0, 0}, count = 0;
  for_covered_pixels(poly, c, [&](gint64 x, gint64 y) {
    const guchar *p = c->src + c->offset(x, y);
    for (gint b = 0; b < bpp; b++) sum[b] += p[b];
    count++;
  });
  if (count == 0) return;
  for (gint b = 0; b < bpp; b++)
    colour[b] = (guchar)std::clamp(mosaic_trunc((gdouble)(sum[b] / count) + amount), 0, 255);
}

void scale_poly(TilePoly *poly, gdouble cx, gdouble cy, gdouble s) {
  polygon_translate(poly, -cx, -cy);
  polygon_scale(poly, s);
  polygon_translate(poly, cx, cy);
}

namespace {

// Colour (when averaging), shrink about (cx, cy) and paint.
void paint_poly(TilePoly *poly, gdouble cx, gdouble cy, MosaicCanvas *c, guchar *colour,
                gdouble amount) {
  // The colour is taken before the shrink, so the average also counts the pixels that become grout
  // around the tile.
  if (c->mvals.color_averaging) find_poly_color(*poly, c, colour, amount);
  scale_poly(poly, cx, cy, c->scale);
  if (c->mvals.color_averaging)
    fill_poly_color(*poly, c, colour);
  else
    fill_poly_image(*poly, c, amount);
}

}  // namespace

void render_poly(TilePoly *poly, MosaicCanvas *c, guchar *colour, gdouble amount) {
  gdouble cx, cy;
  if (!polygon_find_center(poly, &cx, &cy)) return;
  paint_poly(poly, cx, cy, c, colour, amount);
}

void split_poly(TilePoly *poly, MosaicCanvas *c, guchar *colour, const PolyDirection &dir,
                gdouble amount) {
  // The shrink in paint_poly scales this offset too: spacing 1 and scale 14/15 give about 0.536,
  // which shrinks to 0.5 on each side, a full spacing between the halves.
  const gdouble gap = c->mvals.tile_spacing / (2.0 * c->scale);
  gdouble cx, cy;
  if (!polygon_find_center(poly, &cx, &cy)) return;
  polygon_translate(poly, -cx, -cy);
  const gdouble gx = dir.dir_x - 128.0, gy = dir.dir_y - 128.0;
  const gdouble magnitude = std::sqrt(gx * gx + gy * gy);
  // l runs across the gradient, along the edge. The first pass keeps the half lying against the
  // gradient; negating l and o keeps the other. A direction of 128, 128 would make magnitude zero,
  // which process_poly rules out by asking for a strength above 7.5.
  GridVertex l = {-gy / magnitude, gx / magnitude};
  GridVertex o = {-gx / magnitude * gap, -gy / magnitude * gap};
  for (gint half = 0; half < 2; half++) {
    TilePoly out;
    polygon_reset(&out);
    clip_poly(l, o, *poly, &out);
    polygon_translate(&out, cx, cy);
    if (out.npts > 0) paint_poly(&out, cx, cy, c, colour, amount);
    l = {-l.x, -l.y};
    o = {-o.x, -o.y};
  }
}

void process_poly(TilePoly *poly, gboolean may_split, const GradientMaps &maps, MosaicCanvas *c,
                  guchar *colour, gboolean vary) {
  gdouble amount = vary ? fp_rand(c->mvals.color_variation) : 0.0;
  if (std::rand() % 2 == 0) amount = -amount;
  amount = amount * 127.0;
  const PolyDirection d = find_poly_dir(*poly, maps, c);
  const gdouble strength =
      std::sqrt((d.dir_x - 128.0) * (d.dir_x - 128.0) + (d.dir_y - 128.0) * (d.dir_y - 128.0));
  gdouble cx = 0.0, cy = 0.0;
  polygon_find_center(poly, &cx, &cy);
  // A cut needs a clear direction and edge pixels centred near the tile's middle: at tile_size 15
  // their mean must lie within 3.75 pixels of it.
  const gdouble dist = std::sqrt((d.loc_x - cx) * (d.loc_x - cx) + (d.loc_y - cy) * (d.loc_y - cy));
  if (strength > 7.5 && 2.0 * dist / c->mvals.tile_size < 0.5 && may_split)
    split_poly(poly, c, colour, d, amount);
  else
    render_poly(poly, c, colour, amount);
}

void grid_render(const MosaicGrid &grid, const GradientMaps &maps, MosaicCanvas *c,
                 const std::function<void(gdouble)> &progress) {
  // The grout: one row of back, copied to every row.
  const gsize row = (gsize)(c->x2 - c->x1) * c->bpp;
  for (gsize i = 0; i < row; i += c->bpp) std::copy_n(c->back, c->bpp, c->dest + i);
  for (gint y = 1; y < c->y2 - c->y1; y++) std::memcpy(c->dest + y * row, c->dest, row);

  const gint64 total = ((gint64)grid.grid_cols + 1) * ((gint64)grid.grid_rows + 1);
  const gint64 threshold = mosaic_trunc((gdouble)total * c->mvals.color_variation);
  gint64 done = 0;
  // Shared by the whole walk: when averaging, a tile covering no selection pixel keeps the colour
  // of the one before.
  guchar colour[4] = {0, 0, 0, 0};
  const std::vector<TileShape> &tiles = grid_cell_tiles(c->mvals.tile_type);
  TilePoly poly;
  for (gint r = -1; r < grid.grid_rows; r++)
    for (gint col = -1; col < grid.grid_cols; col++) {
      // One draw per cell decides whether its tiles vary: 99 cells at 0.2 give threshold 19, so
      // remainders 0 to 18 do.
      const gboolean vary = (std::rand() % total) < threshold;
      for (const TileShape &shape : tiles) {
        grid_tile_polygon(grid, shape, r, col, &poly);
        process_poly(&poly, shape.may_split, maps, c, colour, vary);
      }
      if (progress) progress((gdouble)done / (gdouble)total);
      done++;
    }
  if (progress) progress(1.0);
}

#include "scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Scanlines above the stored ones are stepped through one by one, as the
// edge's x accumulates its slope; only an edge reaching further than this
// above the selection (possible only far outside the dialog's ranges) jumps
// there in one multiplication.
constexpr gint64 kMaxSteppedScanlines = 1 << 24;

// Edge records and spans common to both fills; FALSE when nothing of the
// polygon lies in the selection.
gboolean fill_setup(const TilePoly &poly, MosaicCanvas *c, gint sub) {
  if (poly.npts <= 0) return FALSE;
  const gint n = poly.npts;
  const auto ix = [&](gint i) { return mosaic_trunc(poly.pts[i].x); };
  const auto iy = [&](gint i) { return mosaic_trunc(poly.pts[i].y); };
  calc_spec_vec(&c->vecs[0], ix(n - 1), iy(n - 1), ix(0), iy(0), *c);
  for (gint i = 0; i + 1 < n; i++) calc_spec_vec(&c->vecs[i + 1], ix(i), iy(i), ix(i + 1), iy(i + 1), *c);
  return scan_polygon(poly, sub, c->y1, c->y2, &c->spans) && c->spans.count > 0;
}

// The relief of the pixels x0 .. x0 + n - 1 of the scanline at ry, as
// calc_spec_contrib sums it for a smooth surface (before the final quarter):
// edge by edge, with the same operations for every pixel, four pixels at a
// time (relief has room for n rounded up to 4). An edge beyond tile_height
// adds +0.0 here where the scalar sum adds nothing; that changes at most the
// sign of a zero, which no pixel formula sees.
typedef gdouble v4d __attribute__((vector_size(32)));
typedef gint64 v4l __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default")))
void smooth_relief_row(const EdgeLight *vecs, gint nvecs, gdouble ry, gint64 x0, gint n,
                       gdouble tile_height, gdouble *relief) {
  const v4l magnitude = {G_MAXINT64, G_MAXINT64, G_MAXINT64, G_MAXINT64};
  const v4d zero = {0.0, 0.0, 0.0, 0.0}, one = zero + 1.0, height = zero + tile_height;
  for (gint k = 0; k < n; k += 4) {
    const v4d x = (gdouble)x0 + (v4d){(gdouble)k, k + 1.0, k + 2.0, k + 3.0};
    v4d sum = zero;
    for (gint e = 0; e < nvecs; e++) {
      const EdgeLight &v = vecs[e];
      const gdouble dy = (ry - v.base_y) * v.norm_y;
      const v4d dist = (v4d)((v4l)((x - v.base_x) * v.norm_x + dy) & magnitude);
      const v4d light = zero + v.light;
      const v4d fading = (one - dist / height) * light;
      const v4d band = dist <= height ? fading : zero;
      sum += dist < one ? light : band;
    }
    std::memcpy(relief + k, &sum, sizeof sum);
  }
}

// The scan loop of both fills: paint (x, y, coverage, relief) for every
// pixel of the selection that the polygon covers, row by row, with sub x sub
// subsamples per pixel.
template <gint sub, typename Paint>
void fill_scan_sub(const TilePoly &poly, MosaicCanvas *c, Paint paint) {
  constexpr gint sub2 = sub * sub;
  if (!fill_setup(poly, c, sub)) return;
  const ScanSpans &s = c->spans;
  const gint64 px_lo = std::max<gint64>(s.xmin, c->x1), px_hi = std::min<gint64>(s.xmax, c->x2);
  if (px_lo >= px_hi) return;
  const gint64 col_lo = px_lo * sub, col_hi = px_hi * sub;
  c->accum.assign((gsize)(col_hi - col_lo), 0);
  c->coverage.resize((gsize)(px_hi - px_lo));
  c->relief.resize((gsize)(px_hi - px_lo) + 4);
  gint *acc = c->accum.data(), *coverage = c->coverage.data();
  const gboolean smooth = c->mvals.tile_surface != ROUGH;
  const gint64 first_local = s.first - s.ymin * sub;
  gint64 row_lo = col_hi, row_hi = col_lo;  // subsamples touched in this pixel row
  for (gint64 k = 0; k < s.count; k++) {
    const gint64 i = first_local + k;  // the scanline counted from ymin * sub
    if (i % sub == 0) {
      if (row_lo < row_hi) std::fill(acc + (row_lo - col_lo), acc + (row_hi - col_lo), 0);
      row_lo = col_hi, row_hi = col_lo;
    }
    const gint64 j_lo = std::max(s.left[k], col_lo), j_hi = std::min(s.right[k], col_hi);
    if (j_lo < j_hi) {
      for (gint64 j = j_lo; j < j_hi; j++) acc[j - col_lo] += 255;
      row_lo = std::min(row_lo, j_lo), row_hi = std::max(row_hi, j_hi);
    }
    if ((i + 1) % sub != 0 || row_lo >= row_hi) continue;
    const gint64 y = i / sub + s.ymin;
    const gdouble ry = (gdouble)i / sub + (gdouble)s.ymin;
    // Pixels whose subsamples were touched: x_lo .. x_hi - 1.
    const gint64 x_lo = row_lo / sub, x_hi = (row_hi + sub - 1) / sub;
    for (gint64 x = x_lo; x < x_hi; x++) {
      const gint *a = acc + (x * sub - col_lo);
      gint sum = 0;
      for (gint m = 0; m < sub; m++) sum += a[m];
      coverage[x - px_lo] = sum / sub2;
    }
    if (smooth)
      smooth_relief_row(c->vecs, poly.npts, ry, x_lo, (gint)(x_hi - x_lo), c->mvals.tile_height,
                        c->relief.data() + (x_lo - px_lo));
    for (gint64 x = x_lo; x < x_hi; x++) {
      const gint cov = coverage[x - px_lo];
      if (cov <= 0) continue;
      const gdouble relief = smooth ? c->relief[x - px_lo] * 0.25
                                    : calc_spec_contrib(c->vecs, poly.npts, (gdouble)x, ry, *c);
      paint(x, y, cov, relief);
    }
  }
}

template <typename Paint>
void fill_scan(const TilePoly &poly, MosaicCanvas *c, Paint paint) {
  if (c->mvals.antialiasing)
    fill_scan_sub<3>(poly, c, paint);
  else
    fill_scan_sub<1>(poly, c, paint);
}

}  // namespace

void convert_segment(gint64 xa, gint64 ya, gint64 xb, gint64 yb, gint64 offset, gint64 count,
                     gint64 *left, gint64 *right) {
  if (ya > yb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  if (ya == yb) return;
  const gdouble slope = (gdouble)(xb - xa) / (gdouble)(yb - ya);
  gdouble x = xa + slope * 0.5;
  gint64 y = ya;
  if (y < offset) {
    const gint64 skip = std::min(offset, yb) - y;
    if (skip <= kMaxSteppedScanlines)
      for (gint64 k = 0; k < skip; k++) x += slope;
    else
      x += skip * slope;
    y += skip;
  }
  const gint64 end = std::min(yb, offset + count);
  for (; y < end; y++) {
    const gint64 i = y - offset;
    if (x < left[i]) left[i] = (gint64)x;
    if (x > right[i]) right[i] = (gint64)x;
    x += slope;
  }
}

gboolean scan_polygon(const TilePoly &poly, gint sub, gint y_lo, gint y_hi, ScanSpans *spans) {
  gdouble min_x, min_y, max_x, max_y;
  if (!polygon_extents(&poly, &min_x, &min_y, &max_x, &max_y)) return FALSE;
  ScanSpans &s = *spans;
  s.xmin = mosaic_trunc(min_x);
  s.ymin = mosaic_trunc(min_y);
  s.xmax = mosaic_trunc(max_x);
  s.ymax = mosaic_trunc(max_y);
  s.first = std::max<gint64>(s.ymin, y_lo) * sub;
  s.count = std::max<gint64>(std::min<gint64>(s.ymax, y_hi) * sub - s.first, 0);
  s.left.assign((gsize)s.count, s.xmax * sub);
  s.right.assign((gsize)s.count, s.xmin * sub);
  const gint n = poly.npts;
  for (gint i = 0; i < n; i++) {
    const GridVertex &a = poly.pts[i == 0 ? n - 1 : i - 1], &b = poly.pts[i];
    convert_segment((gint64)mosaic_trunc(a.x) * sub, (gint64)mosaic_trunc(a.y) * sub,
                    (gint64)mosaic_trunc(b.x) * sub, (gint64)mosaic_trunc(b.y) * sub, s.first,
                    s.count, s.left.data(), s.right.data());
  }
  return TRUE;
}

void mosaic_canvas_setup(MosaicCanvas *c, const MosaicParams &p, const guchar fg[3],
                         const guchar bg[3], gboolean has_alpha, gint bpp) {
  c->mvals = p;
  c->bpp = bpp;
  if (p.grout_color == FG_BG) {
    std::copy_n(fg, 3, c->fore);
    std::copy_n(bg, 3, c->back);
  } else {
    std::fill_n(c->fore, 3, 255);
    std::fill_n(c->back, 3, 0);
  }
  c->fore[3] = c->back[3] = 0;
  if (has_alpha) c->fore[bpp - 1] = c->back[bpp - 1] = 255;
  c->light_x = -std::cos(p.light_dir * G_PI / 180.0);
  c->light_y = std::sin(p.light_dir * G_PI / 180.0);
  c->scale = p.tile_spacing > p.tile_size / 2.0 ? 0.5 : 1.0 - p.tile_spacing / p.tile_size;
}

void calc_spec_vec(EdgeLight *vec, gint xs, gint ys, gint xe, gint ye, const MosaicCanvas &c) {
  const gdouble dx = (gdouble)xe - xs, dy = (gdouble)ye - ys;
  vec->base_x = xs;
  vec->base_y = ys;
  const gdouble len = std::sqrt(dx * dx + dy * dy);
  if (len > 0.0) {
    vec->norm_x = ((gdouble)ys - ye) / len;
    vec->norm_y = dx / len;
  } else {
    vec->norm_x = vec->norm_y = 0.0;
  }
  vec->light = vec->norm_x * c.light_x + vec->norm_y * c.light_y;
}

gdouble calc_spec_contrib(const EdgeLight *vecs, gint n, gdouble x, gdouble y,
                          const MosaicCanvas &c) {
  const gboolean rough = c.mvals.tile_surface == ROUGH;
  const gdouble tile_height = c.mvals.tile_height;
  gdouble sum = 0.0;
  for (gint i = 0; i < n; i++) {
    const EdgeLight &v = vecs[i];
    gdouble dist = std::fabs((x - v.base_x) * v.norm_x + (y - v.base_y) * v.norm_y);
    if (rough) dist = dist - dist * (std::rand() / 2147483647.0);
    if (dist < 1.0)
      sum += v.light;
    else if (dist <= tile_height)
      sum += (1.0 - dist / tile_height) * v.light;
  }
  return sum * 0.25;
}

void fill_poly_color(const TilePoly &poly, MosaicCanvas *c, const guchar *colour) {
  const gint bpp = c->bpp;
  // Per byte: the colour, and its distance to fore (lit) and from back
  // (shaded).
  gint p[4], lit[4], shaded[4], back[4];
  for (gint b = 0; b < bpp; b++) {
    p[b] = colour[b], back[b] = c->back[b];
    lit[b] = c->fore[b] - p[b], shaded[b] = p[b] - back[b];
  }
  fill_scan(poly, c, [&](gint64 x, gint64 y, gint coverage, gdouble relief) {
    guchar *out = c->dest + c->offset(x, y);
    const gint *diff = relief < 0.0 ? shaded : lit;
    for (gint b = 0; b < bpp; b++) {
      const gint v = (coverage * (p[b] + (gint)(relief * diff[b])) + back[b] * (255 - coverage)) / 255;
      out[b] = (guchar)std::clamp(v, 0, 255);
    }
  });
}

void fill_poly_image(const TilePoly &poly, MosaicCanvas *c, gdouble amount) {
  const gint bpp = c->bpp;
  fill_scan(poly, c, [&](gint64 x, gint64 y, gint coverage, gdouble relief) {
    const gsize e = c->offset(x, y);
    const guchar *in = c->src + e;
    guchar *out = c->dest + e;
    for (gint b = 0; b < bpp; b++) {
      const gint p = in[b];
      const gint diff = relief < 0.0 ? p - c->back[b] : c->fore[b] - p;
      gint v = p + (gint)(relief * diff);
      v = std::clamp(mosaic_trunc(v + amount), 0, 255);
      out[b] = (guchar)((v * coverage + c->back[b] * (255 - coverage)) / 255);
    }
  });
}

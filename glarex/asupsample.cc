// The adaptive supersampler. A pixel's block of (s + 1) x (s + 1) samples is
// kept in place rather than copied: its top and bottom rows are the row
// buffers of the edges above and below the pixel row, its left and right
// columns two column buffers that trade places from one pixel to the next,
// and its inside one square. Each row buffer keeps the samples at pixel
// corners apart from those between them, so that a flat row, which needs
// the corners only, stays within a small array, and so that a whole edge's
// corners can be rendered into it at once. Readiness is a stamp: an entry is
// ready when it holds the stamp of the row (row buffers) or of the pixel
// (columns and inside) it was rendered for, so nothing is ever cleared. This
// gives the same samples, render calls and colours as copying the edges
// between pixels and rows and clearing the rest.
#include "asupsample.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Samples and their stamps, side by side.
struct Samples {
  std::vector<gint64> stamp;
  std::vector<SupersampleColor> color;
  void assign(gsize n) {
    stamp.assign(n, -1);  // never ready
    color.assign(n, SupersampleColor{0, 0, 0, 0});
  }
};

struct Slot {
  gint64 *stamp;
  SupersampleColor *color;
};

struct Span {
  gint64 *stamp;
  SupersampleColor *color;
  Slot at(gsize i) const { return {stamp + i, color + i}; }
};

Span span(Samples &s, gsize offset) { return {s.stamp.data() + offset, s.color.data() + offset}; }

// A colour as two pairs of doubles (r, g) and (b, a): comparisons and sums
// lane by lane are those of each channel on its own.
typedef gdouble Pair __attribute__((vector_size(16)));
typedef gint64 PairMask __attribute__((vector_size(16)));

struct Pairs {
  Pair rg, ba;
};

[[gnu::always_inline]] inline Pairs pairs(const SupersampleColor &c) {
  Pairs p;
  memcpy(&p.rg, &c.r, sizeof p.rg);
  memcpy(&p.ba, &c.b, sizeof p.ba);
  return p;
}

// A square's corner colours, in the order (bx1, by1), (bx3, by1), (bx1, by3),
// (bx3, by3).
struct Corners {
  Pairs c[4];
};

// Four equal corners are all at distance 0: only a threshold of 0 or less
// subdivides them.
[[gnu::always_inline]] inline bool flat(gdouble threshold, const Corners &q) {
  if (threshold <= 0.0) return false;
  const Pairs *c = q.c;
  const PairMask m = (c[0].rg == c[1].rg) & (c[0].ba == c[1].ba) & (c[0].rg == c[2].rg) &
                     (c[0].ba == c[2].ba) & (c[0].rg == c[3].rg) & (c[0].ba == c[3].ba);
  return m[0] && m[1];
}

// |v| lane by lane, as fabs: the sign bits cleared.
[[gnu::always_inline]] inline Pair magnitude(Pair v) {
  PairMask bits;
  memcpy(&bits, &v, sizeof bits);
  bits &= G_GINT64_CONSTANT(0x7fffffffffffffff);
  memcpy(&v, &bits, sizeof v);
  return v;
}

// The distances |r1 - r2| + |g1 - g2| + |b1 - b2| + |a1 - a2| (added in that
// order) of the pairs (i, j) and (k, l) of corners, side by side.
[[gnu::always_inline]] inline Pair color_dists(const Corners &q, gint i, gint j, gint k, gint l) {
  const Pair rg1 = magnitude(q.c[i].rg - q.c[j].rg), ba1 = magnitude(q.c[i].ba - q.c[j].ba);
  const Pair rg2 = magnitude(q.c[k].rg - q.c[l].rg), ba2 = magnitude(q.c[k].ba - q.c[l].ba);
  const Pair r = {rg1[0], rg2[0]}, g = {rg1[1], rg2[1]}, b = {ba1[0], ba2[0]},
             a = {ba1[1], ba2[1]};
  return ((r + g) + b) + a;
}

// Whether of the corner pairs (0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)
// one is threshold or more apart.
bool apart(gdouble threshold, const Corners &q) {
  const Pair t = {threshold, threshold};
  const PairMask m = (color_dists(q, 0, 1, 0, 2) >= t) | (color_dists(q, 0, 3, 1, 2) >= t) |
                     (color_dists(q, 1, 3, 2, 3) >= t);
  return m[0] || m[1];
}

// Whether a square is split where its depth allows: its corners are not all
// equal, and apart.
[[gnu::always_inline]] inline bool splits(gdouble threshold, const Corners &q) {
  return !flat(threshold, q) && apart(threshold, q);
}

[[gnu::always_inline]] inline void average(SupersampleColor *color, const Corners &q) {
  const Pairs *c = q.c;
  const Pair rg = (c[0].rg + c[1].rg + c[2].rg + c[3].rg) * 0.25,
             ba = (c[0].ba + c[1].ba + c[2].ba + c[3].ba) * 0.25;
  memcpy(&color->r, &rg, sizeof rg);
  memcpy(&color->b, &ba, sizeof ba);
}

// The samples along one horizontal edge: corners[k] at pixel corner k,
// between[k * (s - 1) + j - 1] at sub-position j (1 .. s - 1) after it.
struct RowBuffer {
  Samples corners, between;
};

struct EdgeView {
  Span corners;  // this pixel's left corner and the right one after it
  Span between;  // this pixel's s - 1 samples between them
  Slot at(gint bx, gint s) const {
    return bx == 0 ? corners.at(0) : bx == s ? corners.at(1) : between.at((gsize)bx - 1);
  }
};

EdgeView edge_at(RowBuffer &r, gsize k, gint s) {
  return {span(r.corners, k), span(r.between, k * (gsize)(s - 1))};
}

struct Block {
  gint s;
  EdgeView top, bottom;  // row buffers at the pixel's column
  Span left, right;      // columns, rows 1 .. s - 1
  Span inside;           // rows and columns 1 .. s - 1
  gint64 top_stamp, bottom_stamp, left_stamp, pixel_stamp;

  // The entry at (by, bx) and the stamp that makes it ready.
  Slot at(gint by, gint bx, gint64 *stamp) const {
    if (by == 0) {
      *stamp = top_stamp;
      return top.at(bx, s);
    }
    if (by == s) {
      *stamp = bottom_stamp;
      return bottom.at(bx, s);
    }
    if (bx == 0) {
      *stamp = left_stamp;
      return left.at((gsize)by);
    }
    *stamp = pixel_stamp;
    return bx == s ? right.at((gsize)by)
                   : inside.at((gsize)(by - 1) * (gsize)(s - 1) + (gsize)(bx - 1));
  }
};

struct Render {
  SupersampleRenderFunc func;
  gpointer data;
  const gdouble *offset;  // (b - s / 2) / s for block positions b = 0 .. s
};

gulong render_sub_pixel(gint max_depth, gint depth, const Block &block, gint x, gint y, gint bx1,
                        gint by1, gint bx3, gint by3, gdouble threshold, gint s,
                        const Render &render, SupersampleColor *color) {
  gulong count = 0;
  Corners q;
  const gint corners[4][2] = {{bx1, by1}, {bx3, by1}, {bx1, by3}, {bx3, by3}};
  for (gint i = 0; i < 4; i++) {
    gint64 stamp;
    const Slot e = block.at(corners[i][1], corners[i][0], &stamp);
    if (*e.stamp != stamp) {
      render.func(x + render.offset[corners[i][0]], y + render.offset[corners[i][1]], e.color,
                  render.data);
      *e.stamp = stamp;
      count++;
    }
    q.c[i] = pairs(*e.color);
  }

  if (depth <= max_depth && splits(threshold, q)) {
    // Each quarter's result takes its corner's place.
    const gint bx2 = (bx1 + bx3) / 2, by2 = (by1 + by3) / 2;
    SupersampleColor quarter[4];
    count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by1, bx2, by2, threshold, s,
                              render, &quarter[0]);
    count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by1, bx3, by2, threshold, s,
                              render, &quarter[1]);
    count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by2, bx2, by3, threshold, s,
                              render, &quarter[2]);
    count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by2, bx3, by3, threshold, s,
                              render, &quarter[3]);
    for (gint i = 0; i < 4; i++) q.c[i] = pairs(quarter[i]);
  }

  average(color, q);
  return count;
}

struct Callbacks {
  SupersampleRenderFunc render;
  SupersampleRenderRowFunc render_row;  // or NULL: corners through render as needed
  gpointer render_data;
  SupersamplePutPixelFunc put_pixel;
  SupersamplePutRowFunc put_row;  // or NULL: pixels through put_pixel (or nowhere)
  gpointer put_data;
  SupersampleProgressFunc progress;
  gpointer progress_data;
};

gulong supersample(gint x1, gint y1, gint x2, gint y2, gint max_depth, gdouble threshold,
                   const Callbacks &cb) {
  if (max_depth < 0 || max_depth > SUPERSAMPLE_MAX_DEPTH || x2 < x1 || y2 < y1) return 0;
  const gint s = 1 << max_depth;
  const gsize width = (gsize)((gint64)x2 - x1 + 1);
  RowBuffer rows[2];
  Samples columns[2], inside;
  std::vector<gdouble> offset;
  std::vector<SupersampleColor> row_pixels;  // a row's pixels, with render_row
  std::vector<gsize> split;                   // those of them that are split
  try {
    offset.resize((gsize)s + 1);
    for (auto &r : rows) {
      r.corners.assign(width + 1);
      r.between.assign((gsize)(s - 1) * width + 1);
    }
    for (auto &c : columns) c.assign((gsize)s + 1);
    inside.assign((gsize)(s - 1) * (gsize)(s - 1) + 1);
    if (cb.render_row) {
      row_pixels.resize(width);
      split.reserve(width);
    }
  } catch (const std::bad_alloc &) {
    // As for any other allocation of the process.
    g_error("adaptive_supersample_area: out of memory for depth %d and width %" G_GSIZE_FORMAT,
            max_depth, width);
  }

  for (gint b = 0; b <= s; b++) offset[b] = (gdouble)(b - s / 2) / s;
  const Render r = {cb.render, cb.render_data, offset.data()};
  Block block = {s, {}, {}, {}, {}, span(inside, 0), 0, 0, 0, 0};
  RowBuffer *top = &rows[0], *bottom = &rows[1];
  // Pixel k of a row has the stamp base + k + 1; its left column is ready
  // when the pixel before it rendered its right column, stamp base + k. A
  // gap between rows: the left column of a row's first pixel is never ready.
  gint64 base = 1;
  gulong count = 0;

  // An edge's corners at once: corner k is the left corner of pixel x1 + k
  // and the right one of pixel x1 + k - 1, the same point either way.
  auto render_corners = [&](RowBuffer &edge, gint64 stamp, gdouble ey) {
    cb.render_row(x1, (gint)(width + 1), offset[0], ey, edge.corners.color.data(),
                  cb.render_data);
    for (gsize k = 0; k <= width; k++) edge.corners.stamp[k] = stamp;
    count += width + 1;
  };
  // Pixel k of row y through the recursion; the right edge of a pixel is the
  // left edge of the next, in the other column buffer.
  auto sub_pixels = [&](gint y, gsize k, SupersampleColor *color) {
    block.top = edge_at(*top, k, s);
    block.bottom = edge_at(*bottom, k, s);
    block.left = span(columns[k & 1], 0);
    block.right = span(columns[(k + 1) & 1], 0);
    block.left_stamp = base + (gint64)k;
    block.pixel_stamp = block.left_stamp + 1;
    count += render_sub_pixel(max_depth, 1, block, x1 + (gint)k, y, 0, 0, s, s, threshold, s, r,
                              color);
  };

  for (gint y = y1; y <= y2; y++) {
    // Rows: the bottom buffer is ready for stamp y - y1 + 1, the top one
    // for the stamp it got as the bottom of the row above (none at first).
    block.bottom_stamp = (gint64)(y - y1) + 1;
    block.top_stamp = block.bottom_stamp - 1;
    if (cb.render_row) {
      if (y == y1) render_corners(*top, block.top_stamp, y + offset[0]);
      render_corners(*bottom, block.bottom_stamp, y + offset[s]);
      // With the corners rendered ahead, a pixel that is not split is their
      // average. The others follow left to right: they share nothing with
      // the pixels not split but the corners.
      const SupersampleColor *tc = top->corners.color.data(), *bc = bottom->corners.color.data();
      split.clear();
      Corners q;
      q.c[1] = pairs(tc[0]);
      q.c[3] = pairs(bc[0]);
      for (gsize k = 0; k < width; k++) {
        // The right corners of one pixel are the left ones of the next.
        q.c[0] = q.c[1];
        q.c[2] = q.c[3];
        q.c[1] = pairs(tc[k + 1]);
        q.c[3] = pairs(bc[k + 1]);
        if (max_depth > 0 && splits(threshold, q))
          split.push_back(k);
        else
          average(&row_pixels[k], q);
      }
      for (gsize k : split) sub_pixels(y, k, &row_pixels[k]);
      if (cb.put_row) cb.put_row(x1, (gint)width, y, row_pixels.data(), cb.put_data);
    } else {
      for (gsize k = 0; k < width; k++) {
        SupersampleColor color;
        sub_pixels(y, k, &color);
        if (cb.put_pixel) cb.put_pixel(x1 + (gint)k, y, color, cb.put_data);
      }
    }
    base += (gint64)width + 1;
    std::swap(top, bottom);
    if (cb.progress) cb.progress(y1, y2, y, cb.progress_data);
  }
  return count;
}

}  // namespace

gulong adaptive_supersample_area(gint x1, gint y1, gint x2, gint y2, gint max_depth,
                                 gdouble threshold, SupersampleRenderFunc render,
                                 gpointer render_data, SupersamplePutPixelFunc put_pixel,
                                 gpointer put_pixel_data, SupersampleProgressFunc progress,
                                 gpointer progress_data) {
  return supersample(x1, y1, x2, y2, max_depth, threshold,
                     {render, nullptr, render_data, put_pixel, nullptr, put_pixel_data, progress,
                      progress_data});
}

gulong adaptive_supersample_rows(gint x1, gint y1, gint x2, gint y2, gint max_depth,
                                 gdouble threshold, SupersampleRenderFunc render,
                                 SupersampleRenderRowFunc render_row, gpointer render_data,
                                 SupersamplePutRowFunc put_row, gpointer put_data,
                                 SupersampleProgressFunc progress, gpointer progress_data) {
  return supersample(x1, y1, x2, y2, max_depth, threshold,
                     {render, render_row, render_data, nullptr, put_row, put_data, progress,
                      progress_data});
}

// The adaptive supersampler. A pixel's block of (s + 1) x (s + 1) samples is
// kept in place rather than copied: its top and bottom rows are the row
// buffers of the edges above and below the pixel row, its left and right
// columns two column buffers that trade places from one pixel to the next,
// and its inside one square. Each row buffer keeps the samples at pixel
// corners apart from those between them, so that a flat row, which needs
// the corners only, stays within a small array. Readiness is a stamp: an entry is ready when it
// holds the stamp of the row (row buffers) or of the pixel (columns and
// inside) it was rendered for, so nothing is ever cleared. This gives the
// same samples, render calls and colours as copying the edges between
// pixels and rows and clearing the rest.
#include "asupsample.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

struct SupersampleEntry {
  gint64 stamp;  // ready when it equals the stamp of its buffer
  SupersampleColor color;
};

gdouble color_dist(const SupersampleColor &c1, const SupersampleColor &c2) {
  return std::fabs(c1.r - c2.r) + std::fabs(c1.g - c2.g) + std::fabs(c1.b - c2.b) +
         std::fabs(c1.a - c2.a);
}

// The samples along one horizontal edge: corners[k] at pixel corner k,
// between[k * (s - 1) + j - 1] at sub-position j (1 .. s - 1) after it.
struct RowBuffer {
  std::vector<SupersampleEntry> corners, between;
};

struct EdgeView {
  SupersampleEntry *corners;  // this pixel's left corner and the right one after it
  SupersampleEntry *between;  // this pixel's s - 1 samples between them
  SupersampleEntry &at(gint bx, gint s) {
    return bx == 0 ? corners[0] : bx == s ? corners[1] : between[bx - 1];
  }
};

bool same_color(const SupersampleColor &a, const SupersampleColor &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

struct Block {
  gint s;
  EdgeView top, bottom;            // row buffers at the pixel's column
  SupersampleEntry *left, *right;  // columns, rows 1 .. s - 1
  SupersampleEntry *inside;        // rows and columns 1 .. s - 1
  gint64 top_stamp, bottom_stamp, left_stamp, pixel_stamp;

  // The entry at (by, bx) and the stamp that makes it ready.
  SupersampleEntry &at(gint by, gint bx, gint64 *stamp) {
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
      return left[by];
    }
    *stamp = pixel_stamp;
    return bx == s ? right[by] : inside[(gsize)(by - 1) * (gsize)(s - 1) + (gsize)(bx - 1)];
  }
};

struct Render {
  SupersampleRenderFunc func;
  gpointer data;
  const gdouble *offset;  // (b - s / 2) / s for block positions b = 0 .. s
};

gulong render_sub_pixel(gint max_depth, gint depth, Block &block, gint x, gint y, gint bx1,
                        gint by1, gint bx3, gint by3, gdouble threshold, gint s,
                        const Render &render, SupersampleColor *color) {
  gulong count = 0;
  // The corner colours are read where they are kept (a copy right after a
  // render call would wait for the call's stores); a subdivided quarter's
  // result takes its corner's place.
  const SupersampleColor *c[4];
  SupersampleColor quarter[4];
  const gint corners[4][2] = {{bx1, by1}, {bx3, by1}, {bx1, by3}, {bx3, by3}};
  for (gint i = 0; i < 4; i++) {
    gint64 stamp;
    SupersampleEntry &e = block.at(corners[i][1], corners[i][0], &stamp);
    if (e.stamp != stamp) {
      render.func(x + render.offset[corners[i][0]], y + render.offset[corners[i][1]], &e.color,
                  render.data);
      e.stamp = stamp;
      count++;
    }
    c[i] = &e.color;
  }

  // Four equal corners are all at distance 0: only a threshold of 0 or less
  // subdivides them.
  const bool flat = !(threshold <= 0.0) && same_color(*c[0], *c[1]) &&
                    same_color(*c[0], *c[2]) && same_color(*c[0], *c[3]);
  if (!flat && depth <= max_depth) {
    static const gint pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto &p : pairs)
      if (color_dist(*c[p[0]], *c[p[1]]) >= threshold) {
        const gint bx2 = (bx1 + bx3) / 2, by2 = (by1 + by3) / 2;
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by1, bx2, by2,
                                  threshold, s, render, &quarter[0]);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by1, bx3, by2,
                                  threshold, s, render, &quarter[1]);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by2, bx2, by3,
                                  threshold, s, render, &quarter[2]);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by2, bx3, by3,
                                  threshold, s, render, &quarter[3]);
        for (gint i = 0; i < 4; i++) c[i] = &quarter[i];
        break;
      }
  }

  color->r = (c[0]->r + c[1]->r + c[2]->r + c[3]->r) * 0.25;
  color->g = (c[0]->g + c[1]->g + c[2]->g + c[3]->g) * 0.25;
  color->b = (c[0]->b + c[1]->b + c[2]->b + c[3]->b) * 0.25;
  color->a = (c[0]->a + c[1]->a + c[2]->a + c[3]->a) * 0.25;
  return count;
}

}  // namespace

gulong adaptive_supersample_area(gint x1, gint y1, gint x2, gint y2, gint max_depth,
                                 gdouble threshold, SupersampleRenderFunc render,
                                 gpointer render_data, SupersamplePutPixelFunc put_pixel,
                                 gpointer put_pixel_data, SupersampleProgressFunc progress,
                                 gpointer progress_data) {
  if (max_depth < 0 || max_depth > SUPERSAMPLE_MAX_DEPTH || x2 < x1 || y2 < y1) return 0;
  const gint s = 1 << max_depth;
  const gsize width = (gsize)((gint64)x2 - x1 + 1);
  const SupersampleEntry never = {-1, {0, 0, 0, 0}};
  RowBuffer rows[2];
  std::vector<SupersampleEntry> columns[2], inside;
  std::vector<gdouble> offset;
  try {
    offset.resize((gsize)s + 1);
    for (auto &r : rows) {
      r.corners.assign(width + 1, never);
      r.between.assign((gsize)(s - 1) * width + 1, never);
    }
    for (auto &c : columns) c.assign((gsize)s + 1, never);
    inside.assign((gsize)(s - 1) * (gsize)(s - 1) + 1, never);
  } catch (const std::bad_alloc &) {
    // As for any other allocation of the process.
    g_error("adaptive_supersample_area: out of memory for depth %d and width %" G_GSIZE_FORMAT,
            max_depth, width);
  }

  for (gint b = 0; b <= s; b++) offset[b] = (gdouble)(b - s / 2) / s;
  const Render r = {render, render_data, offset.data()};
  Block block = {s, {}, {}, columns[0].data(), columns[1].data(), inside.data(), 0, 0, 0, 0};
  RowBuffer *top = &rows[0], *bottom = &rows[1];
  gint64 pixel = 0;
  gulong count = 0;

  for (gint y = y1; y <= y2; y++) {
    // Rows: the bottom buffer is ready for stamp y - y1 + 1, the top one
    // for the stamp it got as the bottom of the row above (none at first).
    block.bottom_stamp = (gint64)(y - y1) + 1;
    block.top_stamp = block.bottom_stamp - 1;
    // A gap in the pixel stamps: the left column of a row's first pixel is
    // never ready.
    pixel++;
    for (gint x = x1; x <= x2; x++) {
      const gsize k = (gsize)(x - x1);
      block.top = {top->corners.data() + k, top->between.data() + k * (gsize)(s - 1)};
      block.bottom = {bottom->corners.data() + k, bottom->between.data() + k * (gsize)(s - 1)};
      block.left_stamp = pixel;
      block.pixel_stamp = ++pixel;

      SupersampleColor color;
      count += render_sub_pixel(max_depth, 1, block, x, y, 0, 0, s, s, threshold, s, r, &color);
      if (put_pixel) put_pixel(x, y, color, put_pixel_data);

      // The right edge of this pixel is the left edge of the next.
      std::swap(block.left, block.right);
    }
    std::swap(top, bottom);
    if (progress) progress(y1, y2, y, progress_data);
  }
  return count;
}

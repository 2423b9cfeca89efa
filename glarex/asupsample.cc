// The adaptive supersampler. Samples live in two row buffers (the edges above
// and below the current pixel row) and one block (the current pixel's
// sub-pixel grid with its border); the right column of a block becomes the
// left column of the next pixel, and the bottom row buffer becomes the top
// one of the next row.
#include "asupsample.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

struct SupersampleEntry {
  guchar ready;
  SupersampleColor color;
};

gdouble color_dist(const SupersampleColor &c1, const SupersampleColor &c2) {
  return std::fabs(c1.r - c2.r) + std::fabs(c1.g - c2.g) + std::fabs(c1.b - c2.b) +
         std::fabs(c1.a - c2.a);
}

struct Block {
  gint side;  // s + 1
  std::vector<SupersampleEntry> entries;
  SupersampleEntry &at(gint by, gint bx) { return entries[(gsize)by * side + bx]; }
};

gulong render_sub_pixel(gint max_depth, gint depth, Block &block, gint x, gint y, gint bx1,
                        gint by1, gint bx3, gint by3, gdouble threshold, gint s,
                        SupersampleRenderFunc render, SupersampleColor *color,
                        gpointer render_data) {
  gulong count = 0;
  const gint h = s / 2;
  SupersampleColor c[4];
  const gint corners[4][2] = {{bx1, by1}, {bx3, by1}, {bx1, by3}, {bx3, by3}};
  for (gint i = 0; i < 4; i++) {
    SupersampleEntry &e = block.at(corners[i][1], corners[i][0]);
    if (!e.ready) {
      render(x + (gdouble)(corners[i][0] - h) / s, y + (gdouble)(corners[i][1] - h) / s,
             &e.color, render_data);
      e.ready = 1;
      count++;
    }
    c[i] = e.color;
  }

  if (depth <= max_depth) {
    static const gint pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto &p : pairs)
      if (color_dist(c[p[0]], c[p[1]]) >= threshold) {
        const gint bx2 = (bx1 + bx3) / 2, by2 = (by1 + by3) / 2;
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by1, bx2, by2,
                                  threshold, s, render, &c[0], render_data);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by1, bx3, by2,
                                  threshold, s, render, &c[1], render_data);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx1, by2, bx2, by3,
                                  threshold, s, render, &c[2], render_data);
        count += render_sub_pixel(max_depth, depth + 1, block, x, y, bx2, by2, bx3, by3,
                                  threshold, s, render, &c[3], render_data);
        break;
      }
  }

  color->r = (c[0].r + c[1].r + c[2].r + c[3].r) * 0.25;
  color->g = (c[0].g + c[1].g + c[2].g + c[3].g) * 0.25;
  color->b = (c[0].b + c[1].b + c[2].b + c[3].b) * 0.25;
  color->a = (c[0].a + c[1].a + c[2].a + c[3].a) * 0.25;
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
  const gsize row_len = (gsize)s * width + 1;
  std::vector<SupersampleEntry> top, bot;
  Block block{s + 1, {}};
  try {
    top.resize(row_len);
    bot.resize(row_len);
    block.entries.resize((gsize)(s + 1) * (gsize)(s + 1));
  } catch (const std::bad_alloc &) {
    // As for any other allocation of the process.
    g_error("adaptive_supersample_area: out of memory for depth %d and width %" G_GSIZE_FORMAT,
            max_depth, width);
  }
  gulong count = 0;

  for (gint y = y1; y <= y2; y++) {
    for (auto &e : bot) e.ready = 0;
    for (gint by = 0; by <= s; by++) block.at(by, 0).ready = 0;
    for (gint x = x1; x <= x2; x++) {
      const gsize i = (gsize)(x - x1) * s;
      for (gint by = 1; by <= s; by++)
        for (gint bx = 1; bx <= s; bx++) block.at(by, bx).ready = 0;
      for (gint bx = 0; bx <= s; bx++) block.at(0, bx) = top[i + bx];

      SupersampleColor color;
      count += render_sub_pixel(max_depth, 1, block, x, y, 0, 0, s, s, threshold, s, render,
                                &color, render_data);
      if (put_pixel) put_pixel(x, y, color, put_pixel_data);

      top[i + s] = block.at(0, s);
      for (gint bx = 0; bx <= s; bx++) bot[i + bx] = block.at(s, bx);
      for (gint by = 0; by <= s; by++) std::swap(block.at(by, 0), block.at(by, s));
    }
    std::swap(top, bot);
    if (progress) progress(y1, y2, y, progress_data);
  }
  return count;
}

// Stroke compositing and brush matching.
#include "stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plasma.h"

namespace {

// Asks for the cache lines of `rows` rows of `width` pixels from (x, y) on.
inline void prefetch_rows(const ppm_image *p, int x, int y, int width, int rows, int write) {
  const size_t bytes = (size_t)width * 3;
  for (int i = 0; i < rows; i++) {
    const guchar *row = ppm_pixel(p, x, y + i);
    for (size_t off = 0; off < bytes; off += 64)
      write ? __builtin_prefetch(row + off, 1) : __builtin_prefetch(row + off, 0);
    // A row may start in the middle of a cache line, so the 64-byte steps can miss the line of its
    // last byte. A row of 66 bytes starting at byte 63 of a line is probed at 63 and 127, but ends
    // at 128, in the next line.
    write ? __builtin_prefetch(row + bytes - 1, 1) : __builtin_prefetch(row + bytes - 1, 0);
  }
}

// A product that is a byte for every setting the dialog allows; settings
// from elsewhere are clamped instead of converted out of range.
inline guchar to_byte(double v) {
  // The negated comparison also catches NaN, which v < 0 would let through to the integer
  // conversion.
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return (guchar)(int)v;
}

}  // namespace

// Green becomes the rise in red from the upper-left neighbour, with falls cut to 0: 40 to 100
// gives 60, 100 to 40 gives 0. Only red is read and only green is written, so the brush can be
// worked on in place.
void prepbrush(ppm_image *brush) {
  const int w = brush->width, h = brush->height;
  // Row 0 and column 0 have no upper-left neighbour and the loop below skips them, so their green
  // must be cleared here.
  for (int i = 0; i < w * h; i++) brush->pixels[(size_t)i * 3 + 1] = 0;
  for (int y = 1; y < h; y++)
    for (int x = 1; x < w; x++) {
      const int d = ppm_pixel(brush, x, y)[0] - ppm_pixel(brush, x - 1, y - 1)[0];
      ppm_pixel(brush, x, y)[1] = (guchar)std::max(0, d);
    }
}

// The sum is in raw red bytes, not in fractions of 255. The functions that take it as a divisor
// multiply by 255 to make up for that, and it must be taken again whenever the red channel
// changes.
double sumbrush(const ppm_image *brush) {
  double sum = 0;
  const size_t n = (size_t)brush->width * brush->height;
  for (size_t i = 0; i < n; i++) sum += brush->pixels[i * 3];
  return sum;
}

int gethue(const guchar *rgb) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  // Grays leave before the division by max - min, which would be zero.
  if (r == g && g == b) return 0;
  const int max = std::max({r, g, b}), min = std::min({r, g, b});
  const double d = max - min;
  double h;
  if (r == max)
    h = (g - b) / d;
  else if (g == max)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  // Reds leaning to blue come out negative and wrap round: (200, 0, 100) gives -0.5, then 5.5,
  // then 233. As h stays below 6, the result stays below 255.
  if (h < 0) h += 6;
  return (int)(h * 255 / 6);
}

// Fills the tables for one painting from its settings. They are a snapshot, so a later change to
// the settings has no effect on strokes until this runs again.
void stroke_tables_init(stroke_tables *t, const brushmill_vals_t *vals) {
  const double dark = 1 - vals->generaldarkedge;
  const double relief = vals->brushrelief / 100;
  const double darkness = vals->generalshadowdarkness;
  t->relief_on = relief > 0.001;
  t->blends_in_range = dark >= 0 && dark <= 1;
  t->shadow_in_range = darkness >= 0 && darkness <= 100;
  t->color_brush = vals->colorbrushes != 0;
  const int blur = std::max(0, vals->generalshadowblur);
  // The arithmetic is done in long and the result held to half the int range, which leaves room to
  // add a stroke position without overflow. Depth 10 with blur 3 gives 4.
  t->shadow_offset = (int)std::clamp((long)vals->generalshadowdepth - 2L * blur, (long)INT_MIN / 2,
                                     (long)INT_MAX / 2);
  for (int v = 0; v < 256; v++) {
    const double a = v / 255.0;
    t->coverage[v] = a;
    const double c_dark = (1 - a) * dark;
    const double c_color = 1 - a;
    const double k = 1 - (v / 255.0) * (darkness / 100);
    t->shadow_factor[v] = k;
    double h = v * relief;
    if (h > 255) h = 255;
    for (int c = 0; c < 256; c++) {
      t->darken[v][c] = to_byte(c * c_dark);
      t->colorbrush[v][c] = to_byte(c * c_color);
      // Mixes c toward 255 by h / 255: h = 51 turns 100 into 131. A tiny h keeps c exactly as it
      // was.
      t->relief[v][c] = h < 0.001 ? (guchar)c : to_byte((255 * h + c * (255 - h)) / 255);
    }
  }
}

// The shadow goes down first so that the brush then paints over it. Only the red bytes of the
// transparency image are read or written.
void applybrush_with(const stroke_tables *t, const ppm_image *brush, const ppm_image *shadow,
                     ppm_image *p, ppm_image *a, int x, int y, int r, int g, int b) {
  if (shadow) {
    const int sx = x + t->shadow_offset, sy = y + t->shadow_offset;
    // These bounds are in shadow coordinates. With sx = -3, a shadow 10 wide and a painting 8
    // wide, columns 3 to 9 are laid on painting columns 0 to 6.
    const int j0 = std::max(0, -sx), j1 = std::min(shadow->width, p->width - sx);
    const int i0 = std::max(0, -sy), i1 = std::min(shadow->height, p->height - sy);
    if (j0 < j1) prefetch_rows(p, sx + j0, sy + i0, j1 - j0, i1 - i0, 1);
    for (int i = i0; i < i1 && j0 < j1; i++) {
      const guchar *sp = ppm_pixel(shadow, j0, i);
      guchar *pp = ppm_pixel(p, sx + j0, sy + i);
      guchar *ap = a ? ppm_pixel(a, sx + j0, sy + i) : nullptr;
      for (int j = j0; j < j1; j++, sp += 3, pp += 3) {
        const guchar s = sp[2];
        if (s == 0) continue;
        const double k = t->shadow_factor[s];
        // With darkness in 0..100 the factor lies in 0..1, so the products already fit a byte and
        // the clamp can be skipped.
        if (t->shadow_in_range) {
          pp[0] = (guchar)(int)(pp[0] * k), pp[1] = (guchar)(int)(pp[1] * k);
          pp[2] = (guchar)(int)(pp[2] * k);
          if (ap) ap[(j - j0) * 3] = (guchar)(int)(ap[(j - j0) * 3] * k);
        } else {
          pp[0] = to_byte(pp[0] * k), pp[1] = to_byte(pp[1] * k), pp[2] = to_byte(pp[2] * k);
          if (ap) ap[(j - j0) * 3] = to_byte(ap[(j - j0) * 3] * k);
        }
      }
    }
  }
  const int w = brush->width, h = brush->height;
  // The rows of the painting under the brush, asked for before they are
  // needed: strokes land anywhere, so each row is usually a cache miss.
  prefetch_rows(p, x, y, w, h, 1);
  // With the dialog's ranges every blend stays within a byte, so the sums
  // need no clamping.
  const bool in_range = t->blends_in_range && ((r | g | b) & ~255) == 0;
  for (int i = 0; i < h; i++) {
    const guchar *bp = ppm_pixel(brush, 0, i);
    guchar *pp = ppm_pixel(p, x, y + i);
    guchar *ap = a ? ppm_pixel(a, x, y + i) : nullptr;
    // Relief touches only its own pixel after that pixel's stroke, so it is
    // laid in the same pass.
    const bool relief_row = t->relief_on && i >= 1;
    for (int j = 0; j < w; j++, bp += 3, pp += 3) {
      const guchar v = bp[0];
      if (v != 0) {
        // A colour brush first dims the painting by its blue byte; the coverage darkening below
        // then applies to that result, so both factors count.
        if (t->color_brush) {
          const guchar *cb = t->colorbrush[bp[2]];
          pp[0] = cb[pp[0]], pp[1] = cb[pp[1]], pp[2] = cb[pp[2]];
          if (ap) ap[j * 3] = cb[ap[j * 3]];
        }
        // The old colour is faded before the stroke colour is added. With no dark edge, coverage
        // 51 fades 200 to 160, and a stroke value of 100 adds 20, giving 180. Transparency is
        // faded in the same way but has nothing added.
        const guchar *dk = t->darken[v];
        pp[0] = dk[pp[0]], pp[1] = dk[pp[1]], pp[2] = dk[pp[2]];
        if (ap) ap[j * 3] = dk[ap[j * 3]];
        const double av = t->coverage[v];
        if (in_range) {
          pp[0] = (guchar)(int)(pp[0] + r * av);
          pp[1] = (guchar)(int)(pp[1] + g * av);
          pp[2] = (guchar)(int)(pp[2] + b * av);
        } else {
          pp[0] = to_byte(pp[0] + r * av);
          pp[1] = to_byte(pp[1] + g * av);
          pp[2] = to_byte(pp[2] + b * av);
        }
      }
      // Column 0 and row 0 get no relief, matching the cells prepbrush leaves at 0. Transparency
      // is not touched here.
      if (relief_row && j >= 1 && bp[1] != 0) {
        const guchar *rt = t->relief[bp[1]];
        pp[0] = rt[pp[0]], pp[1] = rt[pp[1]], pp[2] = rt[pp[2]];
      }
    }
  }
}

void applybrush(const ppm_image *brush, const ppm_image *shadow, ppm_image *p, ppm_image *a,
                int x, int y, int r, int g, int b) {
  // Static storage keeps about 200 KB of tables off the stack. They are rebuilt on each call, so a
  // caller laying many strokes with fixed settings saves work by building them once and calling
  // applybrush_with.
  static stroke_tables t;
  stroke_tables_init(&t, &runningvals);
  applybrush_with(&t, brush, shadow, p, a, x, y, r, g, b);
}

void brush_average_color(const ppm_image *brush, double sum, const ppm_image *src, int x, int y,
                         int *r, int *g, int *b) {
  *r = *g = *b = 0;
  // The outputs are already black here, so a brush without coverage returns without dividing by
  // zero.
  if (!(sum > 0)) return;
  // (int)(R + c * v / 255.0) for an integer R >= 0 is R + c * v / 255 in
  // integers: the quotient is either exact or at least 1/255 away from the
  // next integer, far more than the double's rounding error.
  prefetch_rows(src, x, y, brush->width, brush->height, 0);
  long R = 0, G = 0, B = 0;
  for (int i = 0; i < brush->height; i++) {
    const guchar *bp = ppm_pixel(brush, 0, i);
    const guchar *sp = ppm_pixel(src, x, y + i);
    for (int j = 0; j < brush->width; j++, bp += 3, sp += 3) {
      const int v = bp[0];
      if (v == 0) continue;
      // Each pixel's share is truncated before it is summed, so the mean can land slightly low: a
      // single pixel of 100 under coverage 128 adds 50, and 50 * 255 / 128 gives 99.
      R += sp[0] * v / 255;
      G += sp[1] * v / 255;
      B += sp[2] * v / 255;
    }
  }
  *r = trunc_to_int(R * 255.0 / sum);
  *g = trunc_to_int(G * 255.0 / sum);
  *b = trunc_to_int(B * 255.0 / sum);
}

// Each brush takes two passes over its footprint: the first finds the coverage-weighted mean
// colour, the second the weighted deviation from it. Nothing is clipped, so the footprint must lie
// inside p, and inside a when that is given.
int bestbrush(const ppm_image *p, const ppm_image *a, int tx, int ty, const ppm_image *brushes,
              int num, const double *brushsum, int start, int step) {
  int best = -1;
  double bestdev = 0;
  std::vector<int> candidates;
  // A step of zero or less would keep the loop from reaching num.
  if (step < 1) step = 1;
  for (int k = start; k < num; k += step) {
    const ppm_image *brush = &brushes[k];
    if (!(brushsum[k] > 0)) continue;
    double ar = 0, ag = 0, ab = 0;
    for (int i = 0; i < brush->height; i++)
      for (int j = 0; j < brush->width; j++) {
        const int v = ppm_pixel(brush, j, i)[0];
        if (v == 0) continue;
        const double w = v / 255.0;
        const guchar *s = ppm_pixel(p, tx + j, ty + i);
        ar += s[0] * w;
        ag += s[1] * w;
        ab += s[2] * w;
      }
    // The weights were v / 255 but brushsum adds raw bytes, so 255 brings both to the same scale.
    const double mr = ar * 255 / brushsum[k], mg = ag * 255 / brushsum[k],
                 mb = ab * 255 / brushsum[k];
    double dev = 0;
    for (int i = 0; i < brush->height; i++)
      for (int j = 0; j < brush->width; j++) {
        const int v = ppm_pixel(brush, j, i)[0];
        if (v == 0) continue;
        const double w = v / 255.0;
        const guchar *s = ppm_pixel(p, tx + j, ty + i);
        dev += (std::abs((int)(s[0] - mr)) + std::abs((int)(s[1] - mg)) +
                std::abs((int)(s[2] - mb))) * w;
        // Transparency counts as extra deviation, so brushes covering higher values in a rank
        // worse.
        if (a) dev += ppm_pixel(a, tx + j, ty + i)[0] * w;
      }
    dev /= brushsum[k];
    // This must compare with the old bestdev, before it is updated below. A strictly better brush
    // drops the earlier ties and an equal one joins them: deviations 5, 3, 3 leave the second and
    // third.
    if (best == -1 || dev < bestdev) candidates.clear();
    if (dev <= bestdev || best == -1) {
      best = k;
      bestdev = dev;
      candidates.push_back(k);
    }
    // The first brush under the threshold ends the search, so later ones are not compared even if
    // they would fit better.
    if (dev < runningvals.devthresh) break;
  }
  if (candidates.empty()) {
    std::fprintf(stderr, "What!? No brushes?!\n");
    return 0;
  }
  // The unsigned cast keeps a negative random number from giving a negative index.
  const unsigned pick = (unsigned)brushmill_random() % (unsigned)candidates.size();
  return candidates[pick];
}

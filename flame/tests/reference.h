// The chaos game and the renderer restated plainly for tests and
// benchmarks: straight from the formulas, one sample and one tap at a time,
// every draw a call of g_random_int_range on GLib's global generator.
#ifndef FLAME_TESTS_REFERENCE_H
#define FLAME_TESTS_REFERENCE_H

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "libifs.h"

namespace flame_reference {

// The upper bound is exclusive, so the values run from 0 to 0x7ffffffe.
inline int draw() { return g_random_int_range(0, 0x7fffffff); }
inline double uniform01() { return (double)(draw() & 0x0fffffff) / 268435455.0; }
// The low 28 bits, shifted to be centred on zero: 0 gives -1, and the largest value gives
// 134217728 / 134217727, a hair above 1.
inline double uniform11() { return (double)((draw() & 0x0fffffff) - 134217727) / 134217727.0; }

// points[0] holds the starting x, y and colour on entry and is overwritten by the first kept
// sample. The first fuse steps are computed but not stored, which lets the point settle onto the
// flame.
inline void iterate(const control_point &cp, int n, int fuse, double (*points)[3]) {
  int table[100];
  double total = 0.0;
  for (int i = 0; i < 6; i++) total += cp.xform[i].density;
  // Shares 100 slots among the xforms by density, which need not add up to 1. Three densities of
  // 1/3 give slots 0 to 33, 34 to 66 and 67 to 99. At least one density must be positive, or the
  // walk would not stop within the six.
  double dt = total / 100, r = 0.0, dr = cp.xform[0].density;
  int j = 0;
  for (int i = 0; i < 100; i++) {
    while (r >= dr) {
      j++;
      dr += cp.xform[j].density;
    }
    table[i] = j;
    r += dt;
  }
  double x = points[0][0], y = points[0][1], c = points[0][2];
  for (int step = -fuse; step < n; step++) {
    // Exactly one draw per step, whichever xform is hit, so the random stream stays in step with
    // the renderer under test.
    const xform &X = cp.xform[table[draw() % 100]];
    c = (c + X.color) / 2;
    const double tx = X.coefs[0][0] * x + X.coefs[1][0] * y + X.coefs[2][0];
    const double ty = X.coefs[0][1] * x + X.coefs[1][1] * y + X.coefs[2][1];
    double nx = 0, ny = 0;
    for (int v = 0; v < 7; v++) {
      const double w = X.var[v];
      if (!(w > 0)) continue;
      // Near the origin the direction is undefined, so the variations that need an angle use 0.
      const bool origin = tx >= -1e-10 && tx <= 1e-10 && ty >= -1e-10 && ty <= 1e-10;
      if (v == 0) {
        nx += w * tx, ny += w * ty;
      } else if (v == 1) {
        nx += w * sin(tx), ny += w * sin(ty);
      } else if (v == 2) {
        // The small term keeps the division finite at the origin.
        const double r2 = tx * tx + ty * ty + 1e-6;
        nx += w * tx / r2, ny += w * ty / r2;
      } else if (v == 3) {
        const double r2 = tx * tx + ty * ty, s = sin(r2), k = cos(r2);
        nx += w * (s * tx - k * ty), ny += w * (k * tx + s * ty);
      } else if (v == 4) {
        const double a = origin ? 0.0 : atan2(tx, ty), s = sin(a), k = cos(a);
        nx += w * (s * tx - k * ty), ny += w * (k * tx + s * ty);
      } else if (v == 5) {
        const double a = origin ? 0.0 : atan2(tx, ty) / 3.141592653589793;
        const double rr = sqrt(tx * tx + ty * ty);
        nx += w * a, ny += w * (rr - 1);
      } else {
        const double bx = tx < 0 ? 2 * tx : tx, by = ty < 0 ? ty / 2 : ty;
        nx += w * bx, ny += w * by;
      }
    }
    // Replaced only after the sum is complete, since all variations work on the same tx and ty.
    x = nx, y = ny;
    if (step >= 0) points[step][0] = x, points[step][1] = y, points[step][2] = c;
  }
}

// One control point, no time batches beyond nbatches of the same point, for
// valid input only: W, H >= 1, ov >= 1, radius >= 0, ppu > 0.
inline void render(const control_point &cp, unsigned char *out, int out_width, int field,
                   int nchan) {
  int W = cp.width, H = cp.height, ov = cp.spatial_oversample, NB = cp.nbatches;
  if (field) {
    // A field has half the rows, rounded down, and writes every second output row: 23 rows give
    // 11, and field 2 starts one row lower.
    H = H / 2;
    if (field == 2) out += nchan * out_width;
    out_width *= 2;
  }
  int fw = (int)(ov * 5.0 * cp.spatial_filter_radius);
  // The width must have the parity of ov so that the gutter is whole. With ov 2 and radius 0.75,
  // 7.5 is cut to 7 and raised to 8, giving a gutter of 3.
  if ((fw % 2) != (ov % 2)) fw++;
  std::vector<double> filter(fw * fw);
  double sum = 0;
  for (int i = 0; i < fw; i++)
    for (int j = 0; j < fw; j++) {
      double u = 2.5 * ((2.0 * i + 1) / fw - 1), v = 2.5 * ((2.0 * j + 1) / fw - 1);
      if (field) v *= 2;
      filter[i + j * fw] = exp(-2 * (u * u + v * v));
    }
  for (double f : filter) sum += f;
  for (double &f : filter) f *= 1 / sum;
  const int g = (fw - ov) / 2, fbw = ov * W + 2 * g, fbh = ov * H + 2 * g;
  std::vector<int16_t> buckets(4 * fbw * fbh), acc(4 * fbw * fbh, 0);
  std::vector<double> pts(3 * 10000);
  double(*p)[3] = (double(*)[3])pts.data();
  for (int b = 0; b < NB; b++) {
    std::fill(buckets.begin(), buckets.end(), 0);
    int col[256][4];
    for (int k = 0; k < 256; k++) {
      for (int c = 0; c < 3; c++) col[k][c] = (int)(cp.white_level * cp.cmap[k][c]);
      col[k][3] = cp.white_level;
    }
    const double scale = pow(2, cp.zoom), ppux = cp.pixels_per_unit * scale;
    const double ppuy = field ? ppux / 2 : ppux, sde = cp.sample_density * scale * scale;
    const double shift = field == 1 ? -0.5 : field == 2 ? 0.5 : 0;
    const double x0 = cp.center[0] - W / (2 * ppux), y0 = cp.center[1] - H / (2 * ppuy);
    const double gx = g / (ov * ppux), gy = g / (ov * ppuy);
    const double xmin = x0 - gx, xmax = x0 + W / ppux + gx;
    const double ymin = y0 - gy + shift / ppux, ymax = y0 + H / ppuy + gy + shift / ppux;
    const double sx = 1 / (xmax - xmin), sy = 1 / (ymax - ymin);
    // For 40 x 30 at ov 2 and density 5 the grid is 86 x 66 cells, and 5676 * 5 / 4 gives 7095
    // samples. The loop below works in whole blocks, so 10000 are actually plotted.
    const int nsamples = (int)((double)fbw * fbh * sde / (ov * ov));
    const int batch_size = nsamples / NB;
    for (int sub = 0; sub < batch_size; sub += 10000) {
      // The order x, y, colour is part of the result, as it fixes which draw goes where.
      p[0][0] = uniform11();
      p[0][1] = uniform11();
      p[0][2] = uniform01();
      iterate(cp, 10000, 15, p);
      for (int i = 0; i < 10000; i++) {
        const double x = p[i][0], y = p[i][1], c = p[i][2];
        // Written as a negation so that NaN coordinates, which fail every comparison, are dropped
        // too.
        if (!(x >= xmin && y >= ymin && x <= xmax && y <= ymax) || std::isnan(c)) continue;
        int ci = (int)(c * 256);
        // A colour of exactly 1 would give index 256.
        ci = ci < 0 ? 0 : ci > 255 ? 255 : ci;
        const int ix = (int)(fbw * (x - xmin) * sx), iy = (int)(fbh * (y - ymin) * sy);
        // A point exactly on the right or bottom edge passes the test above but lands one cell
        // outside.
        if (ix < 0 || ix >= fbw || iy < 0 || iy >= fbh) continue;
        int16_t *cell = &buckets[4 * (iy * fbw + ix)];
        for (int ch = 0; ch < 4; ch++)
          if (cell[ch] + col[ci][ch] <= 32767) cell[ch] += col[ci][ch];
      }
    }
    const double area = W * H / (ppux * ppuy);
    const double k1 = cp.contrast * cp.brightness * 1024 * 268 * (1.0 / NB) / 256;
    const double k2 = (ov * ov * NB) / (cp.contrast * area * cp.white_level * sde);
    for (int n = 0; n < fbw * fbh; n++) {
      const int a = buckets[4 * n + 3];
      if (a == 0) continue;
      // One logarithmic factor, taken from the hit channel, scales all four, so the colour ratios
      // survive. Empty cells are skipped because a is the divisor.
      const double ls = k1 * log(1 + a * k2) / a;
      for (int ch = 0; ch < 4; ch++) {
        // A sum above 32767 is dropped whole instead of being clamped.
        const int v = (int)(acc[4 * n + ch] + buckets[4 * n + ch] * ls + 0.5);
        if (v > acc[4 * n + ch] && v <= 32767) acc[4 * n + ch] = (int16_t)v;
      }
    }
  }
  const double pw = 1 / cp.gamma;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // The window starts at cell x * ov. With filter 8, ov 2 and gutter 3 it spans 3 cells before
      // the pixel's own two and 3 after, so it is centred on the pixel.
      double t[4] = {0, 0, 0, 0};
      for (int j = 0; j < fw; j++)
        for (int i = 0; i < fw; i++)
          for (int ch = 0; ch < 4; ch++)
            t[ch] += filter[i + j * fw] * acc[4 * ((y * ov + j) * fbw + x * ov + i) + ch];
      for (int ch = 0; ch < (nchan >= 4 ? 4 : 3); ch++) {
        // With gamma 2, a filtered value of 256 gives 256 * sqrt(0.25) = 128.
        int v = (int)(256 * pow(t[ch] / 1024, pw) + 0.5);
        out[nchan * (x + y * out_width) + ch] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
}

}  // namespace flame_reference

#endif

// The control point for a time between two neighbours: colormaps blended in
// HSV or through a travelling white band, affine maps in polar form, then the
// periodic pulse (scaling) and wiggle (rotation).
#include <algorithm>
#include <cmath>

#include "cmap.h"
#include "libifs.h"

namespace {

// Blends two neighbouring control points into one for a given time. interpolate picks the pair and
// turns the time into weights c0 and c1 that sum to 1, then blends the colormap, the plain fields
// and each xform, whose map rows go through interpolate_complex. Pulse and wiggle come last,
// because they use their own blended values and act on the finished maps. The control points must
// be in rising order of time, with at least one present; a time outside their range extrapolates
// from the end pair.
double blend(double c0, double c1, double a, double b) { return c0 * a + c1 * b; }

// A blended int field, truncated toward zero within the int range.
gint32 blend_int(double c0, double c1, gint32 a, gint32 b) {
  const double v = blend(c0, c1, a, b);
  // Only NaN differs from itself. It and values beyond the int range are caught here because
  // casting them is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return G_MAXINT32;
  if (v <= -2147483648.0) return G_MININT32;
  return (gint32)v;
}

void blend_cmaps(const control_point &a, const control_point &b, double c0, double c1,
                 control_point *result) {
  const int ci = a.cmap_inter;
  for (int k = 0; k < 256; k++) {
    if (ci == 0) {
      double h1[3], h2[3], h[3];
      rgb2hsv(a.cmap[k], h1);
      rgb2hsv(b.cmap[k], h2);
      for (int c = 0; c < 3; c++) h[c] = c0 * h1[c] + c1 * h2[c];
      hsv2rgb(h, result->cmap[k]);
    } else {
      // c1 going from 0 to 1 moves the offset from -2 to 2, past the cosine's range of -1 to 1. At
      // c1 = 0, s is clamped to -0.15 and w is 0, all a; at c1 = 1, w is 1, all b.
      double s = std::cos(ci * k * 2.0 * M_PI / 256.0) + 4.0 * c1 - 2.0;
      s = std::clamp(s, -0.15, 0.15);
      const double w = 0.5 * (s + 0.15) / 0.15;
      // m is the share of white: 0 where w is 0 or 1, and 1 at w = 0.5. At w = 0.25 the entry is
      // half white.
      const double m = 2.0 * std::min(w, 1.0 - w);
      for (int c = 0; c < 3; c++)
        result->cmap[k][c] = m + (1.0 - m) * ((1.0 - w) * a.cmap[k][c] + w * b.cmap[k][c]);
    }
  }
}

}  // namespace

double det_matrix(const double m[4]) { return m[0] * m[3] - m[1] * m[2]; }

// Weights a by s and b by t, first raising the smaller angle by a full turn when they lie more
// than half a turn apart. Angles 3 and -3 become 3 and 3.28, so their midpoint is 3.14 and not 0.
double interpolate_angle(double t, double s, double a, double b, gboolean half) {
  if (a - b > M_PI + 1e-10)
    b += 2.0 * M_PI;
  else if (b - a > M_PI + 1e-10)
    a += 2.0 * M_PI;
  // Angles exactly half a turn apart have two equally short ways. This takes the other one: 0 and
  // pi become 2 pi and pi.
  if (half) {
    if (a - b > M_PI - 1e-10)
      b += 2.0 * M_PI;
    else if (b - a > M_PI - 1e-10)
      a += 2.0 * M_PI;
  }
  return s * a + t * b;
}

void interpolate_complex(double t, double s, const double a[2], const double b[2], double out[2],
                         gboolean swap, gboolean half) {
  const int re = swap ? 1 : 0, im = swap ? 0 : 1;
  const double alpha = std::atan2(a[im], a[re]), beta = std::atan2(b[im], b[re]);
  // Half the log of the squared length is the log of the length, so lengths blend geometrically: 1
  // and 4 meet at 2 halfway.
  const double la = 0.5 * std::log(a[re] * a[re] + a[im] * a[im]);
  const double lb = 0.5 * std::log(b[re] * b[re] + b[im] * b[im]);
  const double gamma = interpolate_angle(t, s, alpha, beta, half);
  // A weight of 0 counts its term as 0, so a row of length 0 (log -inf)
  // never forms 0 * -inf.
  const double ta = s == 0.0 ? 0.0 : s * la, tb = t == 0.0 ? 0.0 : t * lb;
  const double m = std::exp(ta + tb);
  out[re] = m * std::cos(gamma);
  out[im] = m * std::sin(gamma);
}

void interpolate_matrix(double t, const double a[3][2], const double b[3][2], double out[3][2]) {
  interpolate_complex(t, 1.0 - t, a[0], b[0], out[0], FALSE, FALSE);
  // Swapping measures this row's angle in the opposite sense, so ties must turn the other way too.
  // Halfway from the identity to a half turn the rows are (0, 1) and (-1, 0), a rotation; without
  // half the second would be (1, 0), a mirror image.
  interpolate_complex(t, 1.0 - t, a[1], b[1], out[1], TRUE, TRUE);
  out[2][0] = (1.0 - t) * a[2][0] + t * b[2][0];
  out[2][1] = (1.0 - t) * a[2][1] + t * b[2][1];
}

void interpolate(const control_point cps[], int ncps, double time, control_point *result) {
  if (ncps <= 1) {
    *result = cps[0];
    return;
  }
  int i1, i2;
  if (time <= cps[0].time) {
    i1 = 0, i2 = 1;
  } else if (time >= cps[ncps - 1].time) {
    i1 = ncps - 2, i2 = ncps - 1;
  } else {
    // The last time is known to be later than time, so the search stops inside the array.
    i2 = 1;
    while (cps[i2].time < time) i2++;
    i1 = i2 - 1;
    if (time - cps[i1].time < 1e-7) {
      *result = cps[i1];
      return;
    }
  }
  const control_point &a = cps[i1], &b = cps[i2];
  // Equal times leave no weights to divide by.
  if (!(b.time != a.time)) {
    *result = a;
    return;
  }
  const double c0 = (b.time - time) / (b.time - a.time), c1 = 1.0 - c0;
  result->time = time;
  blend_cmaps(a, b, c0, c1, result);
  result->cmap_index = -1;

  result->brightness = blend(c0, c1, a.brightness, b.brightness);
  result->contrast = blend(c0, c1, a.contrast, b.contrast);
  result->gamma = blend(c0, c1, a.gamma, b.gamma);
  result->center[0] = blend(c0, c1, a.center[0], b.center[0]);
  result->center[1] = blend(c0, c1, a.center[1], b.center[1]);
  result->zoom = blend(c0, c1, a.zoom, b.zoom);
  result->pixels_per_unit = blend(c0, c1, a.pixels_per_unit, b.pixels_per_unit);
  result->spatial_filter_radius = blend(c0, c1, a.spatial_filter_radius, b.spatial_filter_radius);
  result->sample_density = blend(c0, c1, a.sample_density, b.sample_density);
  for (int k = 0; k < 2; k++)
    for (int j = 0; j < 2; j++) {
      result->pulse[k][j] = blend(c0, c1, a.pulse[k][j], b.pulse[k][j]);
      result->wiggle[k][j] = blend(c0, c1, a.wiggle[k][j], b.wiggle[k][j]);
    }
  result->width = blend_int(c0, c1, a.width, b.width);
  result->height = blend_int(c0, c1, a.height, b.height);
  result->spatial_oversample = blend_int(c0, c1, a.spatial_oversample, b.spatial_oversample);
  result->nbatches = blend_int(c0, c1, a.nbatches, b.nbatches);
  result->white_level = blend_int(c0, c1, a.white_level, b.white_level);

  // A frequency of 1 completes one period in 1800 units of time.
  const double r = 2.0 * time * M_PI / 1800.0;
  for (int j = 0; j < NXFORMS; j++) {
    const xform &xa = a.xform[j], &xb = b.xform[j];
    xform &x = result->xform[j];
    x.density = blend(c0, c1, xa.density, xb.density);
    // An xform present in either neighbour counts fully in between: densities 0 and 0.5 at c1 =
    // 0.1 give 0.05, which becomes 1.
    if (x.density > 0.0) x.density = 1.0;
    x.color = blend(c0, c1, xa.color, xb.color);
    double sum = 0.0;
    for (int v = 0; v < NVARS; v++) sum += x.var[v] = blend(c0, c1, xa.var[v], xb.var[v]);
    // Weights are scaled to sum to 1; a sum of 0 is left alone because dividing by it would give
    // NaN.
    if (sum != 0.0 && std::isfinite(sum))
      for (int v = 0; v < NVARS; v++) x.var[v] /= sum;
    interpolate_matrix(c1, xa.coefs, xb.coefs, x.coefs);

    // With pulse[0] = {0.2, 1}, pulse[1] zero and time 450, the sine is 1 and f is 1.2. The
    // translation row is scaled as well.
    const double f = 1.0 + result->pulse[0][0] * std::sin(r * result->pulse[0][1]) +
                     result->pulse[1][0] * std::sin(r * result->pulse[1][1]);
    for (int row = 0; row < 3; row++)
      for (int c = 0; c < 2; c++) x.coefs[row][c] *= f;
    // Each wiggle adds a rotation matrix scaled by amp to the first two rows; the translation
    // stays as it is.
    for (int k = 0; k < 2; k++) {
      const double ang = r * result->wiggle[k][1], amp = result->wiggle[k][0];
      x.coefs[0][0] += amp * std::cos(ang);
      x.coefs[1][0] -= amp * std::sin(ang);
      x.coefs[0][1] += amp * std::sin(ang);
      x.coefs[1][1] += amp * std::cos(ang);
    }
  }
}

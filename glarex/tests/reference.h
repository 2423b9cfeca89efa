// The flare computation restated plainly for tests and benchmarks: one point
// at a time, straight from the formulas, each component on its own.
#ifndef GLAREX_TESTS_REFERENCE_H
#define GLAREX_TESTS_REFERENCE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flare.h"
#include "gradients.h"
#include "kelo.h"

namespace glarex_reference {

// Computes a flare for single points. setup() turns a definition into a Flare with angles in
// radians, nine sampled gradients and the placed second flares, and flare() then sends a source
// pixel through glow, rays and second flares in that order, each painted over the result so far by
// paint() and combine(). The Flare is only read after setup(), while setup() itself reseeds and
// draws from the C library's shared rand(). Conversions to int cut off the fraction, so the order
// of the arithmetic decides the exact bytes.
inline const double pi = 3.141592653589793;
inline const double two_pi = 6.283185307179586;

// Red, green, blue and alpha in 0..255, held as ints so that sums and products of two values fit.
struct Pix {
  int c[4];
};

struct Table {
  unsigned char v[4 * 360];
};

struct SFlare {
  double x, y, radius, b[4];
};

struct Flare {
  // Borrowed, not copied: the definition must outlive the Flare, since modes and shape are read
  // from it for each point.
  const Glarex *g;
  // A set of bits: 1 for the glow, 2 for the rays, 4 for the second flares.
  int type;
  double xc, yc, radius, rotation, hue, vangle, vlength;
  int glow_op, rays_op, sflare_op;
  double glow_radius, glow_rotation, rays_radius, rays_rotation, spike_mod, thinness;
  double sflare_radius, sflare_rotation, sflare_angle, sflare_factor;
  Table t[9];  // in sampling order
  std::vector<SFlare> sflares;
};

inline Table sample(const char *name, const double *hue_field, double hue, bool grey) {
  Table t;
  gradient_get_values(name, t.v, 360);
  if (hue_field) {
    // Degrees become a step on a hue circle of 256: 40 gives 28. The remainder keeps its sign in
    // C++, so -90 gives -64, and the next line lifts it to 192.
    int h = (int)std::trunc((hue + *hue_field) / 360 * 256) % 256;
    if (h < 0) h += 256;
    // Without a shift the bytes skip the trip through HSV, which could round them.
    if (h > 0)
      for (int i = 0; i < 360; i++) {
        int r = t.v[4 * i], g = t.v[4 * i + 1], b = t.v[4 * i + 2];
        kelo_rgb_to_hsv(&r, &g, &b);
        r = (r + h) % 256;
        kelo_hsv_to_rgb(&r, &g, &b);
        t.v[4 * i] = (unsigned char)r;
        t.v[4 * i + 1] = (unsigned char)g;
        t.v[4 * i + 2] = (unsigned char)b;
      }
  }
  // Only the first byte of each sample becomes the grey value, and only that one is read from
  // these tables. The 0.001 keeps a sum just under a whole number, as white may give, from being
  // cut to the number below.
  if (grey)
    for (int i = 0; i < 360; i++)
      t.v[4 * i] = (unsigned char)(int)(0.3 * t.v[4 * i] + 0.59 * t.v[4 * i + 1] +
                                        0.11 * t.v[4 * i + 2] + 0.001);
  return t;
}

// The set-up for in-range definitions (opacities 0..100, thickness 1..100).
inline Flare setup(const Glarex *g, int type, double xc, double yc, double radius,
                   double rotation, double hue, double vangle, double vlength) {
  Flare f;
  f.g = g;
  f.type = type;
  f.xc = xc;
  f.yc = yc;
  f.radius = radius;
  f.rotation = rotation * pi / 180;
  f.hue = hue;
  f.vangle = vangle * pi / 180;
  f.vlength = vlength * radius / 100;
  f.glow_op = (int)(g->glow_opacity * 255 / 100);
  f.rays_op = (int)(g->rays_opacity * 255 / 100);
  f.sflare_op = (int)(g->sflare_opacity * 255 / 100);
  f.glow_radius = radius * g->glow_size / 100;
  f.glow_rotation = (rotation + g->glow_rotation) * pi / 180;
  f.rays_radius = radius * g->rays_size / 100;
  f.rays_rotation = (rotation + g->rays_rotation) * pi / 180;
  // Half the width of a spike as a part of a full turn: 1/24 for 12 spikes.
  f.spike_mod = 1 / (2.0 * g->rays_nspikes);
  // An exponent that grows as the thickness falls: 100 gives 0, 80 gives 1 and 64 gives 2.
  f.thinness = std::log(g->rays_thickness / 100) / std::log(0.8);
  f.sflare_radius = radius * g->sflare_size / 100;
  f.sflare_rotation = (rotation + g->sflare_rotation) * pi / 180;
  f.sflare_angle = two_pi / (2.0 * g->sflare_nverts);
  f.sflare_factor = 1 / std::cos(f.sflare_angle);
  f.t[0] = sample(g->glow_radial, &g->glow_hue, hue, false);
  f.t[1] = sample(g->glow_angular, nullptr, hue, false);
  f.t[2] = sample(g->glow_angular_size, nullptr, hue, true);
  f.t[3] = sample(g->rays_radial, &g->rays_hue, hue, false);
  f.t[4] = sample(g->rays_angular, nullptr, hue, false);
  f.t[5] = sample(g->rays_angular_size, nullptr, hue, true);
  f.t[6] = sample(g->sflare_radial, &g->sflare_hue, hue, false);
  f.t[7] = sample(g->sflare_sizefac, nullptr, hue, true);
  f.t[8] = sample(g->sflare_probability, nullptr, hue, true);
  if (type & 4) {
    double c[360], sum = 0;
    // Running totals, divided by the last one below, make a table in which a random number in 0..1
    // finds its index. An all-zero gradient is divided by 1 instead of 0.
    for (int i = 0; i < 360; i++) c[i] = (sum += f.t[8].v[4 * i]);
    for (int i = 0; i < 360; i++) c[i] /= sum == 0 ? 1 : sum;
    srand((unsigned)g->sflare_seed);
    for (int n = 0; n < 30; n++) {
      const double u = (double)rand() / RAND_MAX;
      // Used when rounding leaves the last total below u.
      int j = 359;
      for (int i = 0; i < 360; i++)
        if (u <= c[i]) {
          j = i;
          break;
        }
      const double s = std::pow(f.t[7].v[4 * j] / 255.0, 5);
      // Runs from -0.5 to just under 0.5, so index 180 sits on the centre and the flares lie along
      // the vector on both sides.
      const double p = (j - 180) / 360.0;
      SFlare sf;
      sf.x = xc + p * std::cos(f.vangle) * f.vlength;
      sf.y = yc - p * std::sin(f.vangle) * f.vlength;
      sf.radius = s * f.sflare_radius;
      sf.b[0] = sf.x - (sf.radius + 1);
      sf.b[1] = sf.y - (sf.radius + 1);
      sf.b[2] = sf.x + (sf.radius + 1);
      sf.b[3] = sf.y + (sf.radius + 1);
      f.sflares.push_back(sf);
    }
  }
  return f;
}

// Never negative for a positive b: -0.25 and 1 give 0.75, where std::fmod would give -0.25.
inline double fmod_positive(double a, double b) { return a - b * std::floor(a / b); }

inline Pix gradient(const Table &t, double x) {
  Pix p = {{0, 0, 0, 0}};
  if (x < 0 || x > 1 || std::isnan(x)) return p;
  // The factor just below 359 keeps k at 358 or less, so the neighbour k + 1 stays inside the
  // table even at x = 1.
  const int k = (int)(x * 358.9999);
  const double f = x * 358.9999 - k;
  for (int i = 0; i < 4; i++)
    p.c[i] = (int)((1 - f) * t.v[4 * k + i] + f * t.v[4 * (k + 1) + i]);
  return p;
}

// Outside a component's box: the centre -/+ (radius + 0.1).
inline bool outside_box(const Flare &f, double r0, double x, double y) {
  return x < f.xc - r0 - 0.1 || x > f.xc + r0 + 0.1 || y < f.yc - r0 - 0.1 ||
         y > f.yc + r0 + 0.1;
}

inline Pix glow(const Flare &f, double x, double y) {
  Pix none = {{0, 0, 0, 0}};
  if (!(f.type & 1) || outside_box(f, f.glow_radius, x, y)) return none;
  const double dx = x - f.xc, dy = y - f.yc;
  double r = std::sqrt(dx * dx + dy * dy) / f.glow_radius;
  const double a = fmod_positive((std::atan2(-dy, dx) + f.glow_rotation) / two_pi, 1);
  const Pix s = gradient(f.t[2], a);
  // The size gradient scales the reach by angle: at 128, a distance of 0.4 becomes about 0.8. The
  // small term prevents a division by zero.
  r = r / (s.c[0] / 255.0 + 0.0001);
  // Written as a negation so that NaN, as from a zero radius at the centre, is turned away too.
  if (!(r >= 0 && r <= 1)) return none;
  const Pix p = gradient(f.t[0], r), q = gradient(f.t[1], a);
  Pix out;
  for (int i = 0; i < 4; i++) out.c[i] = p.c[i] * q.c[i] / 255;
  return out;
}

inline Pix rays(const Flare &f, double x, double y) {
  Pix none = {{0, 0, 0, 0}};
  if (!(f.type & 2) || outside_box(f, f.rays_radius, x, y)) return none;
  const double dx = x - f.xc, dy = y - f.yc;
  double r = std::sqrt(dx * dx + dy * dy) / f.rays_radius;
  const double t = fmod_positive((std::atan2(-dy, dx) + f.rays_rotation) / two_pi, 1);
  const double m = f.spike_mod;
  // The middle of the spike that t falls in. With 12 spikes, t = 0.1 gives 0.1 - 0.0167 + 0.0417 =
  // 0.125; t is then 0.6 of the half width away, so w is 0.4 to the power of thinness.
  const double c = t - std::fmod(t, 2 * m) + m;
  double w = std::pow(1 - std::fabs(t - c) / m, f.thinness);
  // At a spike's edge the base can round below 0 (NaN); beyond 1..100 the
  // thickness makes w infinite: a strength of 0, and never above 1.
  if (!std::isfinite(w) || w < 0) w = 0;
  if (w > 1) w = 1;
  const Pix s = gradient(f.t[5], c);
  r = r / (s.c[0] / 255.0 + 0.0001);
  if (!(r >= 0 && r <= 1)) return none;
  const Pix p = gradient(f.t[3], r), q = gradient(f.t[4], c);
  Pix out;
  for (int i = 0; i < 3; i++) out.c[i] = p.c[i] * q.c[i] / 255;
  out.c[3] = (int)(q.c[3] * (p.c[3] * w) / 255);
  return out;
}

inline Pix combine(const Pix &s1, const Pix &s2, int opacity) {
  const double a1 = s1.c[3] / 255.0;
  const double a2 = opacity * s2.c[3] / 65025.0;
  const double a = a1 + (1 - a1) * a2;
  // With both layers transparent a is 0, and the division would give NaN.
  const double k = a == 0 ? 0 : a2 / a;
  Pix d;
  for (int i = 0; i < 3; i++) d.c[i] = (int)(s1.c[i] * (1 - k) + s2.c[i] * k);
  d.c[3] = (int)(a * 255);
  return d;
}

inline Pix paint(const Pix &s1, Pix s2, int opacity, int mode) {
  if (s2.c[3] == 0 || opacity <= 0) return s1;
  if (mode >= 1 && mode <= 3) {
    Pix b;
    for (int i = 0; i < 3; i++) {
      const int add = std::min(s1.c[i] + s2.c[i], 255);
      const int screen = 255 - (255 - s1.c[i]) * (255 - s2.c[i]) / 255;
      const int mult = s1.c[i] * s2.c[i] / 255;
      // Leans towards screen where s1 is bright and towards mult where it is dark: 100 under 200
      // gives screen 222, mult 78 and overlay 134.
      const int overlay = (screen * s1.c[i] + mult * (255 - s1.c[i])) / 255;
      b.c[i] = mode == 1 ? add : mode == 3 ? screen : overlay;
    }
    // The smaller alpha, so a blend mode adds nothing over a fully transparent pixel.
    b.c[3] = std::min(s1.c[3], s2.c[3]);
    s2 = b;
  }
  return combine(s1, s2, opacity);
}

inline Pix sflares(const Flare &f, double x, double y, Pix dest) {
  if (!(f.type & 4)) return dest;
  for (const SFlare &sf : f.sflares) {
    if (x < sf.b[0] || x > sf.b[2] || y < sf.b[1] || y > sf.b[3]) continue;
    const double dx = x - sf.x, dy = y - sf.y;
    double r = std::sqrt(dx * dx + dy * dy) / sf.radius;
    if (f.g->sflare_shape == 1) {
      // Folds the direction into one sector around the middle of a side. There the distance is
      // stretched by the full factor, and at a corner it is unchanged, which makes the edge
      // straight.
      const double g = fmod_positive(std::atan2(-dy, dx) - f.vangle + f.sflare_rotation,
                                     2 * f.sflare_angle) -
                       f.sflare_angle;
      r = std::cos(g) * f.sflare_factor * r;
    }
    if (!(r >= 0 && r <= 1)) continue;
    dest = paint(dest, gradient(f.t[6], r), f.sflare_op, f.g->sflare_mode);
  }
  return dest;
}

inline Pix flare(const Flare &f, double x, double y, Pix src) {
  Pix d = src;
  if (f.type & 1) d = paint(d, glow(f, x, y), f.glow_op, f.g->glow_mode);
  if (f.type & 2) d = paint(d, rays(f, x, y), f.rays_op, f.g->rays_mode);
  if (f.type & 4) d = sflares(f, x, y, d);
  return d;
}

}  // namespace glarex_reference

#endif

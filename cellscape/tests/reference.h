// The lattice's formulas written out once more, cell by cell as documented,
// for tests to compute expected values and pixels independently of the
// plug-in's own loops.
#ifndef CELLSCAPE_TESTS_REFERENCE_H
#define CELLSCAPE_TESTS_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kelo.h"
#include "settings.h"

namespace cml_reference {

// Uniform draw from 0 to 1, both ends included. Every call advances the one rand() sequence, so
// the number and order of draws decide the picture as much as the formulas do.
inline double R() { return (double)rand() / RAND_MAX; }

// Triangle wave over 511 cells: 255/256 at i = 0, down to 0 at i = 255, back up to 255/256 at i =
// 510, then repeating. It never reaches 1.
inline double G(int i) { return std::fabs((double)(i % 511) - 255.0) / 256.0; }

// The local function of one value x in 0..1, with p as its exponent. The result may leave 0..1,
// for example when k is large or composition 2 adds d to x = 1; next_value brings the final value
// back into range.
inline double L(const cml_param &P, double x, double p) {
  const int n = P.range_num < 1 ? 1 : P.range_num;
  const double k = P.parameter_k, d = 1.0 / 256.0;
  // e is the segment x falls in and b its position inside it. With n = 4 and x = 0.6, n * x is
  // 2.4, so e = 2 and b = 0.4.
  const double e = std::trunc(n * x), b = n * x - e;
  const int type = P.function;
  // Types 0, 1 and 2 return before the switch, so the composition setting has no effect on them.
  if (type == 0 || type == 1) return x;
  if (type == 2) return k < 0 ? 0 : (k > 1 ? 1 : k);
  double f = 0;
  if (type == 3 || type == 4) f = k * std::pow(4 * b * (1 - b), p);
  if (type == 5 || type == 6) f = k * std::pow(b, p);
  if (type == 7 || type == 8) f = k * (1 - std::pow(b, p));
  if (type == 9 || type == 10) f = b < 0.5 ? 2 * k * b : 2 * k * (1 - b);
  if (type == 11 || type == 12) {
    // An S curve, symmetric about b = 0.5: S grows with the distance t from the middle and the
    // lower half is mirrored. With p = 1, b = 0.75 gives S = 0.707 and f = 0.854, while b = 0.25
    // gives 0.146.
    const double t = std::fabs(b - 0.5);
    double S;
    if (p > 1)
      S = std::sin(M_PI * t / p) / std::sin(M_PI / (2 * p));
    else
      S = std::pow(std::sin(M_PI * t), p);
    f = 0.5 + 0.5 * S;
    if (b < 0.5) f = 1 - f;
  }
  // Even types squeeze f into the segment's own slice of the range: n = 4, e = 2 and f = 0.5 give
  // 0.625. Odd types repeat the whole curve in each segment.
  if (type >= 3 && type <= 12 && type % 2 == 0) f = (e + f) / n;
  switch (P.composition) {
    case 1: return std::max(f, x);
    case 2: return std::max(f, x + d);
    case 3: return std::max(f, x - d);
    case 4: return std::min(f, x);
    case 5: return std::min(f, x + d);
    case 6: return std::min(f, x - d);
    // Cases 7 to 14 limit f on one side of 0.5 only; x exactly 0.5 passes both strict tests by and
    // yields f.
    case 7: return x < 0.5 ? std::max(f, x + d) : f;
    case 8: return x > 0.5 ? std::max(f, x + d) : f;
    case 9: return x < 0.5 ? std::max(f, x - d) : f;
    case 10: return x > 0.5 ? std::max(f, x - d) : f;
    case 11: return x < 0.5 ? std::min(f, x + d) : f;
    case 12: return x > 0.5 ? std::min(f, x + d) : f;
    case 13: return x < 0.5 ? std::min(f, x - d) : f;
    case 14: return x > 0.5 ? std::min(f, x - d) : f;
    default: return f;
  }
}

// Computes cell i of one channel from that channel's current row and the same cell of the other
// two channels, c1 and c2. The row must not be empty, because its size is the divisor when indices
// wrap.
inline double next_value(const std::vector<double> &vec, int i, double c1, double c2,
                         const cml_param &P, double aux) {
  const int size = (int)vec.size();
  // The row is a ring. The second modulo handles negative indices: j = -1 in a row of 10 gives -1
  // + 10 = 9.
  auto at = [&](long long j) { return vec[(size_t)(((j % size) + size) % size)]; };
  const bool reverse = P.arrange == 2, average = P.arrange == 1;
  const bool multiply = P.arrange >= 6 && P.arrange <= 8;
  // With arrange 6 to 8 the cell's aux value is the exponent of the whole coupled term, so the
  // function takes P.power instead.
  const double p = multiply ? P.power : aux;
  auto l = [&](double y) { return L(P, reverse ? 1 - y : y, p); };
  // An odd distance adds one more cell on each side at half weight. For m = 5 that is four full
  // cells and two halves, a total weight of 5, which matches the division by m.
  const int m = P.diffusion_dist, half = m > 0 ? m / 2 : 0;
  const double es = P.env_sensitivity, cs = P.ch_sensitivity;
  const double self = 1 - es - cs, hold = 1 - P.mod_rate;
  double value;
  // Averaging applies the function once to the mean of the neighbours; the other branch takes the
  // mean of the function's results, which differs for a curved function.
  if (average) {
    double a = 0, env = 0;
    if (m > 0) {
      for (int j = 1; j <= half; j++) a += at(i + j) + at(i - j);
      if (m % 2) a += 0.5 * (at(i + half + 1) + at(i - half - 1));
      env = es * l(a / m);
    }
    value = hold * vec[i] + P.mod_rate * (env + 0.5 * cs * (l(c1) + l(c2)) + self * l(vec[i]));
  } else {
    double env = 0;
    if (m > 0) {
      for (int j = 1; j <= half; j++) env += es * (l(at(i + j)) + l(at(i - j)));
      if (m % 2) env += 0.5 * es * (l(at(i + half + 1)) + l(at(i - half - 1)));
      env = env / m;
    }
    if (multiply)
      value = hold * vec[i] +
              std::pow(P.mod_rate * (0.5 * (cs * l(c1) + env + cs * l(c2)) + self * l(vec[i])), aux);
    else
      value = hold * vec[i] + P.mod_rate * (0.5 * cs * (l(c1) + l(c2)) + env + self * l(vec[i]));
  }
  // One draw is always spent here and two more only when the cell mutates, size first and then
  // sign. Since the comparison is strict, a rate of 0 never mutates.
  if (R() < P.mutation_rate) {
    const double r2 = R();
    value += r2 * (R() < 0.5 ? -P.mutation_dist : P.mutation_dist);
  }
  // Cyclic values wrap, 1.25 to 0.25 and -0.25 to 0.75, while exactly 1 stays 1. Otherwise they
  // are clamped.
  if (P.cyclic_range) {
    if (value > 1)
      value -= std::trunc(value);
    else if (value < 0)
      value -= std::floor(value);
  } else {
    value = value < 0 ? 0 : (value > 1 ? 1 : value);
  }
  return value;
}

// All six vectors have one entry per cell. The aux values are drawn once in set_up and stay fixed
// while step replaces h, s and v.
struct Lattice {
  std::vector<double> h, s, v, haux, saux, vaux;
};

inline void step(const Cellscape_vals &vals, Lattice &l) {
  const size_t n = l.h.size();
  // The new rows are kept apart until all three are complete, so every channel is computed from
  // the previous generation. Finishing one channel before the next also fixes the order of the
  // mutation draws.
  std::vector<double> nh(n), ns(n), nv(n);
  for (size_t i = 0; i < n; i++) nh[i] = next_value(l.h, (int)i, l.s[i], l.v[i], vals.hue, l.haux[i]);
  for (size_t i = 0; i < n; i++) ns[i] = next_value(l.s, (int)i, l.v[i], l.h[i], vals.sat, l.saux[i]);
  for (size_t i = 0; i < n; i++) nv[i] = next_value(l.v, (int)i, l.h[i], l.s[i], vals.val, l.vaux[i]);
  l.h = nh, l.s = ns, l.v = nv;
}

inline double aux(const cml_param &P, int i) {
  switch (P.arrange) {
    case 3: return 10 * R();
    case 4: case 6: return R();
    case 7: return 2 * R();
    case 5: case 8: return G(i);
    // Every 2 * diffusion_dist-th cell gets a random exponent, cells 0, 10, 20 for a distance of
    // 5. The test for > 0 comes first to avoid a modulo by zero.
    case 9: return P.diffusion_dist > 0 && i % (2 * P.diffusion_dist) == 0 ? R() : P.power;
    default: return P.power;
  }
}

// Seeds with vals.seed and sets up cells cells (the first row of an image
// is the caller's).
inline Lattice set_up(const Cellscape_vals &vals, int cells) {
  srand((unsigned)vals.seed);
  Lattice l;
  for (int i = 0; i < cells; i++) {
    // Each cell draws its three aux values before its starting values. Splitting this into
    // separate loops would hand the same draws to different cells.
    l.haux.push_back(aux(vals.hue, i));
    l.saux.push_back(aux(vals.sat, i));
    l.vaux.push_back(aux(vals.val, i));
    double h = 0, s = 0, v = 0;
    switch (vals.initial_value) {
      case 1: h = s = v = 0.5; break;
      case 2: h = s = v = 1; break;
      case 4: h = s = v = (i % 256) / 256.0; break;
      case 5: h = s = v = G(i); break;
      case 6: case 8: h = R(); s = R(); v = R(); break;
      case 7: case 9: h = s = v = R(); break;
      default: break;
    }
    l.h.push_back(h), l.s.push_back(s), l.v.push_back(v);
  }
  return l;
}

inline int byte_of(const cml_param &P, double x, double factor) {
  const double b = (P.range_l + (P.range_h - P.range_l) * x) * factor;
  // The negated test also catches NaN, whose conversion to int is undefined.
  if (!(b >= 0)) return 0;
  return b > 255 ? 255 : (int)b;
}

// The picture of a W x H area with `seed` already in vals (modes 8, 9 or any
// mode whose seed the caller knows), as bytes of out_bpp per pixel. src holds
// the area's source pixels (src_bpp each), used where a function is 0 and
// for mode 3.
inline std::vector<uint8_t> render(const Cellscape_vals &vals, int W, int H,
                                   const std::vector<uint8_t> &src, int src_bpp, bool src_gray,
                                   int out_bpp, bool out_gray) {
  const int scale = vals.scale < 1 ? 1 : vals.scale;
  const int cells = (W - 1) / scale + 1;
  Lattice l = set_up(vals, cells);
  auto image_hsv = [&](int x, int y, int hsv[3]) {
    const uint8_t *p = &src[((size_t)y * W + x) * src_bpp];
    hsv[0] = p[0], hsv[1] = src_gray ? p[0] : p[1], hsv[2] = src_gray ? p[0] : p[2];
    kelo_rgb_to_hsv(&hsv[0], &hsv[1], &hsv[2]);
  };
  if (vals.initial_value == 3)
    for (int i = 0; i < std::min(W / scale, cells); i++) {
      int hsv[3];
      image_hsv(scale * i, 0, hsv);
      l.h[i] = hsv[0] / 255.0, l.s[i] = hsv[1] / 255.0, l.v[i] = hsv[2] / 255.0;
    }
  for (int k = 0; k < vals.start_offset; k++) step(vals, l);
  const bool keep[3] = {vals.hue.function == 0, vals.sat.function == 0, vals.val.function == 0};
  const bool alpha = out_bpp == (out_gray ? 2 : 4);
  std::vector<uint8_t> out((size_t)W * H * out_bpp);
  for (int y0 = 0; y0 < H; y0 += scale) {
    // The lattice advances before each band is drawn, so even without a start offset the first
    // band shows the first generation after the initial one.
    step(vals, l);
    for (int y = y0; y < std::min(H, y0 + scale); y++)
      for (int x = 0; x < W; x++) {
        const int i = x / scale;
        int c[3] = {byte_of(vals.hue, l.h[i], 254), byte_of(vals.sat, l.s[i], 255),
                    byte_of(vals.val, l.v[i], 255)};
        uint8_t *o = &out[((size_t)y * W + x) * out_bpp];
        if (out_gray) {
          // Gray output shows the value channel alone, yet hue and saturation still have to evolve
          // because they feed into it.
          o[0] = (uint8_t)(keep[2] ? src[((size_t)y * W + x) * src_bpp] : c[2]);
        } else {
          if (keep[0] || keep[1] || keep[2]) {
            int hsv[3];
            image_hsv(x, y, hsv);
            for (int k = 0; k < 3; k++)
              if (keep[k]) c[k] = hsv[k];
          }
          kelo_hsv_to_rgb(&c[0], &c[1], &c[2]);
          o[0] = (uint8_t)c[0], o[1] = (uint8_t)c[1], o[2] = (uint8_t)c[2];
        }
        if (alpha) o[out_bpp - 1] = 255;
      }
  }
  return out;
}

}  // namespace cml_reference

#endif

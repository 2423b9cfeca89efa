// The sine pattern restated plainly for tests: one pixel at a time, straight
// from the formulas, with its own draws from the C library generator.
#ifndef SINUS_TESTS_REFERENCE_H
#define SINUS_TESTS_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sinus_reference {

inline const double pi = 3.141592653589793;
inline const double two_pi = 6.283185307179586;

struct Settings {
  double xscale = 15.0, yscale = 15.0, complex = 1.0, blend_power = 0.0;
  int seed = 42, tiling = 1, perturb = 1, blend = 0;
  // Start colour and end colour, R, G, B, A, after the colour source was
  // applied.
  int from[4] = {255, 255, 0, 255};
  int to[4] = {0, 0, 255, 255};
};

struct Coefficients {
  double c[3][3];  // [wave][x factor, y factor, phase]
};

inline Coefficients coefficients(const Settings &s) {
  srand((unsigned)s.seed);
  double u[9];
  for (double &v : u) v = (double)rand() / RAND_MAX;
  Coefficients k;
  k.c[0][0] = s.perturb ? (2 * u[0] - 1) * s.xscale : 0;
  k.c[0][1] = (2 * u[1] - 1) * s.yscale;
  k.c[0][2] = u[2] * two_pi;
  k.c[1][0] = s.perturb ? (2 * u[3] - 1) * s.xscale : 0;
  k.c[1][1] = (2 * u[4] - 1) * s.yscale;
  k.c[1][2] = u[5] * two_pi;
  k.c[2][0] = (2 * u[6] - 1) * s.xscale;
  k.c[2][1] = s.perturb ? (2 * u[7] - 1) * s.yscale : 0;
  k.c[2][2] = u[8] * two_pi;
  if (s.tiling)
    for (auto &wave : k.c)
      for (int i = 0; i < 2; i++) wave[i] = 2 * std::trunc(wave[i] / two_pi + 0.5) * pi;
  return k;
}

inline double fractional(double v) {
  double f = v - std::trunc(v);
  return f < 0 ? f + 1 : f;
}

inline double blend(int kind, double v) {
  if (kind == 1) {
    double f = fractional(v);
    return f <= 0.5 ? 2 * f : 2 - 2 * f;
  }
  if (kind == 2) return 0.5 - 0.5 * std::sin((v + 0.25) * pi * 2);
  return fractional(v);
}

// J at pixel (x, y) of an area of width x height pixels.
inline double value(const Settings &s, const Coefficients &k, int x, int y, int width,
                    int height) {
  double X = (double)x / width, Y = (double)y / height;
  double s1 = std::sin(k.c[0][0] * X + k.c[0][1] * Y + k.c[0][2]);
  double s2 = std::sin(k.c[1][0] * X + k.c[1][1] * Y + k.c[1][2]);
  double m = std::sin(k.c[2][0] * X + k.c[2][1] * Y + k.c[2][2]);
  double g = s1 * (0.5 + 0.5 * m) + s2 * (0.5 - 0.5 * m);
  return std::pow(blend(s.blend, s.complex * (0.5 + 0.5 * g)), std::exp(s.blend_power));
}

// The bytes of one pixel for bpp 1..4; a J that is not finite counts as 0.
inline std::vector<uint8_t> pixel(const Settings &s, double j, int bpp) {
  if (!std::isfinite(j)) j = 0;
  auto mix = [&](int c) { return (uint8_t)((s.from[c] + (int)std::trunc(j * (s.to[c] - s.from[c]))) & 0xff); };
  uint8_t gray = (uint8_t)std::trunc(j * 255);
  switch (bpp) {
    case 1: return {gray};
    case 2: return {gray, mix(3)};
    case 3: return {mix(0), mix(1), mix(2)};
    default: return {mix(0), mix(1), mix(2), mix(3)};
  }
}

// A whole area of width x height pixels, packed rows.
inline std::vector<uint8_t> render(const Settings &s, int width, int height, int bpp) {
  Coefficients k = coefficients(s);
  std::vector<uint8_t> out;
  out.reserve((size_t)width * height * bpp);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      std::vector<uint8_t> p = pixel(s, value(s, k, x, y, width, height), bpp);
      out.insert(out.end(), p.begin(), p.end());
    }
  return out;
}

}  // namespace sinus_reference

#endif

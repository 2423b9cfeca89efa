// Xenotone's curve in its plainest form, for the tests: the 16-bit result of
// trunc(trunc(s) * (f((v / 128 - 1) pi) + 1)), 256 clipped to 255, with
// f = sin (mode 0) or cos (mode 1), the value itself in any other mode. The
// product is saturated to 16 bits (NaN gives 0).
#ifndef XENOTONE_TESTS_REFERENCE_H
#define XENOTONE_TESTS_REFERENCE_H

#include <cmath>

namespace xenotone_test {

inline int xenotone_reference(int v, double s, int mode) {
  if (mode != 0 && mode != 1) return v;
  double angle = (v / 128.0 - 1.0) * M_PI;
  double product = std::trunc(s) * ((mode == 0 ? std::sin(angle) : std::cos(angle)) + 1.0);
  int c = std::isnan(product) ? 0 : (int)std::fmax(-32768.0, std::fmin(32767.0, product));
  return c == 256 ? 255 : c;
}

// The byte a pixel gets: the low byte of the result.
inline unsigned char xenotone_byte(int v, double s, int mode) {
  return (unsigned char)(xenotone_reference(v, s, mode) & 0xff);
}

}  // namespace xenotone_test

#endif

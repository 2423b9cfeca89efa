#include "bounded_sine.h"

#include <cmath>

namespace {

// pi/2 in two parts: the first has 33 significant bits, so n * kPio2Hi is
// exact for |n| < 2^20, and x - n * kPio2Hi is exact near a multiple.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Taylor series on |y| <= pi/4 (+ a hair): the first omitted terms are below
// 5e-17 (sine, y^17/17!) and 3e-18 (cosine, y^18/18!).
double sin_poly(double y) {
  double z = y * y;
  return y + y * z *
                 (-1.0 / 6 +
                  z * (1.0 / 120 +
                       z * (-1.0 / 5040 +
                            z * (1.0 / 362880 +
                                 z * (-1.0 / 39916800 +
                                      z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0)))))));
}

double cos_poly(double y) {
  double z = y * y;
  return 1.0 +
         z * (-1.0 / 2 +
              z * (1.0 / 24 +
                   z * (-1.0 / 720 +
                        z * (1.0 / 40320 +
                             z * (-1.0 / 3628800 +
                                  z * (1.0 / 479001600.0 +
                                       z * (-1.0 / 87178291200.0 +
                                            z * (1.0 / 20922789888000.0))))))));
}

}  // namespace

bool bounded_sine(double x, double *out) {
  if (!(std::fabs(x) <= kBoundedSineRange)) return false;
  // The nearest multiple of pi/2 (ties either way; the polynomials cover a
  // little more than pi/4), without a library call.
  double q = x * kTwoOverPi;
  long n = (long)(q + (q >= 0.0 ? 0.5 : -0.5));
  double fn = (double)n;
  double y = (x - fn * kPio2Hi) - fn * kPio2Lo;
  switch (n & 3) {
    case 0:
      *out = sin_poly(y);
      break;
    case 1:
      *out = cos_poly(y);
      break;
    case 2:
      *out = -sin_poly(y);
      break;
    default:
      *out = -cos_poly(y);
      break;
  }
  return true;
}

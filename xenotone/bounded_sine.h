// A fast sine for moderate arguments with a known error bound, for fast
// paths that must prove they give the same bytes as the library's sine.
#ifndef XENOTONE_BOUNDED_SINE_H
#define XENOTONE_BOUNDED_SINE_H

// The largest |x| bounded_sine takes.
constexpr double kBoundedSineRange = 1.0e5;
// Its error bound against the true sine, with a wide margin (the polynomial
// and the reduction are accurate to a few units in the last place, ~1e-15).
constexpr double kBoundedSineError = 1.0e-13;

// sin(x) within kBoundedSineError; false (nothing written) when |x| exceeds
// kBoundedSineRange or x is not a number.
bool bounded_sine(double x, double *out);

#endif

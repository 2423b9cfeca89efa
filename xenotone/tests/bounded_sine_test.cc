/*
 * Compares bounded_sine with the library sine, over random arguments and around multiples of pi/2,
 * and checks which arguments it turns down.
 */
#include "bounded_sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(BoundedSine, WithinItsBoundOfTheLibrarySine) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> small(-30.0, 30.0), wide(-kBoundedSineRange,
                                                                   kBoundedSineRange);
  double worst = 0;
  for (int i = 0; i < 2000000; i++) {
    // Odd draws stay within 30 of zero, which draws over the whole range could seldom reach.
    double x = i % 2 ? small(rng) : wide(rng), s = 0;
    ASSERT_TRUE(bounded_sine(x, &s)) << x;
    worst = std::max(worst, std::fabs(s - std::sin(x)));
  }
  // Multiples of pi/2 and their neighbours, where the reduction is hardest.
  for (int k = -2000; k <= 2000; k++)
    for (double d : {0.0, 1e-9, -1e-9, 0.785, -0.785}) {
      double x = k * (M_PI / 2) + d, s = 0;
      ASSERT_TRUE(bounded_sine(x, &s));
      worst = std::max(worst, std::fabs(s - std::sin(x)));
    }
  EXPECT_LT(worst, 1e-15);  // far inside the promised kBoundedSineError
  EXPECT_LT(1e-15, kBoundedSineError);
}

TEST(BoundedSine, RefusesWhatItCannotBound) {
  // 42 is a marker: a refused call must leave the output as it was.
  double s = 42;
  for (double x : {kBoundedSineRange * 1.5, -1e300, (double)INFINITY, (double)NAN})
    EXPECT_FALSE(bounded_sine(x, &s)) << x;
  EXPECT_EQ(s, 42);
}

}  // namespace

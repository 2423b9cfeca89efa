#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kelo.h"

namespace {

struct Triple {
  int a, b, c;
  bool operator==(const Triple &o) const { return a == o.a && b == o.b && c == o.c; }
};

std::ostream &operator<<(std::ostream &os, const Triple &t) {
  return os << "(" << t.a << ", " << t.b << ", " << t.c << ")";
}

Triple to_hsv(int r, int g, int b) {
  kelo_rgb_to_hsv(&r, &g, &b);
  return {r, g, b};
}

Triple to_rgb(int h, int s, int v) {
  kelo_hsv_to_rgb(&h, &s, &v);
  return {h, s, v};
}

// Hue of sector k (of six) on the 256-step circle, rounded.
int sector_hue(int k) { return (int)std::floor(k * 256.0 / 6.0 + 0.5); }

}  // namespace

TEST(Color, GraysPrimariesAndSecondaries) {
  struct Case {
    Triple rgb, hsv;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 1, 1}, {0, 0, 1}},
      {{128, 128, 128}, {0, 0, 128}},
      {{255, 255, 255}, {0, 0, 255}},
      {{255, 0, 0}, {sector_hue(0), 255, 255}},
      {{255, 255, 0}, {sector_hue(1), 255, 255}},
      {{0, 255, 0}, {sector_hue(2), 255, 255}},
      {{0, 255, 255}, {sector_hue(3), 255, 255}},
      {{0, 0, 255}, {sector_hue(4), 255, 255}},
      {{255, 0, 255}, {sector_hue(5), 255, 255}},
      {{128, 0, 0}, {0, 255, 128}},
      {{0, 0, 100}, {sector_hue(4), 255, 100}},
      // Half saturation: S = 255 d / max rounded.
      {{255, 128, 128}, {0, 127, 255}},
      {{200, 100, 100}, {0, 128, 200}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rgb);
    EXPECT_EQ(to_hsv(c.rgb.a, c.rgb.b, c.rgb.c), c.hsv);
  }
  // Where a sector starts on a whole hue step the way back is exact too.
  const Case back[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{77, 77, 77}, {200, 0, 77}},  // no saturation: hue ignored
      {{255, 0, 0}, {0, 255, 255}},
      {{0, 255, 255}, {128, 255, 255}},
      {{128, 0, 0}, {0, 255, 128}},
      {{0, 100, 100}, {128, 255, 100}},
  };
  for (const Case &c : back) {
    SCOPED_TRACE(testing::Message() << c.hsv);
    EXPECT_EQ(to_rgb(c.hsv.a, c.hsv.b, c.hsv.c), c.rgb);
  }
  // The other primaries and secondaries come back with V exact and the
  // middle channel within the bound of one hue step.
  for (int k = 1; k < 6; k++) {
    if (k == 3) continue;
    Triple rgb = to_rgb(sector_hue(k), 255, 255);
    const int want[6][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                            {0, 255, 255}, {0, 0, 255}, {255, 0, 255}};
    SCOPED_TRACE(k);
    EXPECT_LE(std::abs(rgb.a - want[k][0]), 3);
    EXPECT_LE(std::abs(rgb.b - want[k][1]), 3);
    EXPECT_LE(std::abs(rgb.c - want[k][2]), 3);
    EXPECT_EQ(std::max({rgb.a, rgb.b, rgb.c}), 255);
  }
}

TEST(Color, InputsOutsideTheByteRangeAreClamped) {
  EXPECT_EQ(to_hsv(-20, 300, 1000), to_hsv(0, 255, 255));
  EXPECT_EQ(to_rgb(-1, 999, 300), to_rgb(0, 255, 255));
  EXPECT_EQ(to_rgb(256, 255, 255), to_rgb(255, 255, 255));
}

// Every colour: the forward conversion against the hexcone model in double
// arithmetic (hue within one step, saturation within rounding), and the
// round trip with V exact and each channel within 3 d / 256 + 1.
TEST(Color, AllColoursAgainstTheModelAndRoundTrip) {
  double worst_hue = 0, worst_sat = 0;
  int worst_channel = 0;
  double worst_excess = -1e9;
  Triple worst_colour{0, 0, 0};
  for (int r = 0; r < 256; r++) {
    for (int g = 0; g < 256; g++) {
      for (int b = 0; b < 256; b++) {
        const Triple hsv = to_hsv(r, g, b);
        const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
        if (hsv.c != max) FAIL() << "V of " << Triple{r, g, b};
        if (d == 0) {
          if (hsv.a != 0 || hsv.b != 0) FAIL() << "gray " << Triple{r, g, b};
        } else {
          double h6 = r == max ? (double)(g - b) / d
                      : g == max ? 2.0 + (double)(b - r) / d
                                 : 4.0 + (double)(r - g) / d;
          if (h6 < 0) h6 += 6;
          const double model_hue = h6 * 256.0 / 6.0;
          double dist = std::fabs(hsv.a - model_hue);
          dist = std::min(dist, 256.0 - dist);
          worst_hue = std::max(worst_hue, dist);
          if (dist > 0.5 + 1e-9) FAIL() << "hue of " << Triple{r, g, b} << " is " << hsv.a;
          const double model_sat = 255.0 * d / max;
          const double sat_err = std::fabs(hsv.b - model_sat);
          worst_sat = std::max(worst_sat, sat_err);
          if (sat_err > 0.5 + 1e-9) FAIL() << "S of " << Triple{r, g, b} << " is " << hsv.b;
        }
        const Triple back = to_rgb(hsv.a, hsv.b, hsv.c);
        if (std::max({back.a, back.b, back.c}) != max) FAIL() << "V lost for " << Triple{r, g, b};
        const int err = std::max({std::abs(back.a - r), std::abs(back.b - g), std::abs(back.c - b)});
        // Half a hue step moves a channel by 3 d / 256; one more for rounding.
        const double bound = 3.0 * d / 256.0 + 1.0;
        if (err > worst_channel) {
          worst_channel = err;
          worst_colour = {r, g, b};
        }
        worst_excess = std::max(worst_excess, err - bound);
        if (err > bound) FAIL() << Triple{r, g, b} << " comes back as " << back;
      }
    }
  }
  printf("largest hue distance %.3f step, saturation error %.3f, round-trip channel error %d "
         "(at (%d, %d, %d)); error - bound at most %.3f\n",
         worst_hue, worst_sat, worst_channel, worst_colour.a, worst_colour.b, worst_colour.c,
         worst_excess);
  EXPECT_GT(worst_channel, 1);  // a 256-step hue cannot keep every channel within one
}

// The chaos game, the random draws and random flames against the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cmap.h"
#include "libifs.h"
#include "random.h"
#include "reference.h"

namespace {

namespace ref = flame_reference;

// A control point with one identity xform of the given weights.
control_point single(std::vector<double> var) {
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  xform &x = cp.xform[0];
  x.density = 1.0;
  x.color = 1.0;
  x.coefs[0][0] = 1.0, x.coefs[1][1] = 1.0;
  for (size_t v = 0; v < var.size(); v++) x.var[v] = var[v];
  return cp;
}

// A flame of nx xforms with fixed coefficients and the given weights.
control_point flame(int nx, const std::vector<std::vector<double>> &vars) {
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  const double coefs[6][6] = {{0.5, -0.3, 0.2, 0.6, 0.1, -0.4}, {-0.7, 0.1, 0.3, 0.5, 0.6, 0.2},
                              {0.4, 0.4, -0.4, 0.4, -0.5, 0.3}, {0.9, 0.0, 0.0, -0.2, 0.0, 0.8},
                              {0.2, 0.8, -0.6, 0.1, 0.3, 0.3},  {0.3, 0.3, 0.3, -0.3, -0.2, -0.6}};
  for (int i = 0; i < nx; i++) {
    xform &x = cp.xform[i];
    x.density = 1.0 + i;
    x.color = i / (double)nx;
    std::memcpy(x.coefs, coefs[i], sizeof x.coefs);
    for (int v = 0; v < NVARS; v++) x.var[v] = vars[i % vars.size()][v];
  }
  return cp;
}

std::vector<double> run_fast(const control_point &cp, int n, int fuse, guint32 seed) {
  std::vector<double> p(3 * n);
  flame_random_set_seed(seed);
  p[0] = 0.25, p[1] = -0.5, p[2] = 0.3;
  iterate(&cp, n, fuse, (double(*)[3])p.data());
  return p;
}

std::vector<double> run_plain(const control_point &cp, int n, int fuse, guint32 seed) {
  std::vector<double> p(3 * n);
  g_random_set_seed(seed);
  p[0] = 0.25, p[1] = -0.5, p[2] = 0.3;
  ref::iterate(cp, n, fuse, (double(*)[3])p.data());
  return p;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(FlameRandom, DrawsEqualGlibsGenerator) {
  for (guint32 seed : {0u, 1u, 42u, 1700000000u, 0xffffffffu}) {
    flame_random_set_seed(seed);
    EXPECT_TRUE(flame_random_mirrored());
    std::vector<gint32> ours(200000), glibs(200000);
    for (gint32 &d : ours) d = flame_random_draw();
    g_random_set_seed(seed);
    for (gint32 &d : glibs) d = g_random_int_range(0, 0x7fffffff);
    EXPECT_EQ(ours, glibs) << "seed " << seed;
  }
}

// The generator's word whose output is y (each tempering step undone).
uint32_t untemper(uint32_t y) {
  y ^= y >> 18;
  y ^= (y << 15) & 0xefc60000u;
  uint32_t x = y;
  for (int i = 0; i < 5; i++) x = y ^ ((x << 7) & 0x9d2c5680u);
  y = x;
  for (int i = 0; i < 3; i++) x = y ^ (x >> 11);
  return x;
}

// The block draws against one draw at a time from the same state: from a
// fresh seed, from the middle of the state words, across refills, and over
// outputs GLib rejects planted in the state.
TEST(FlameRandom, BlockDrawsEqualSingleDraws) {
  struct Case {
    int skip;                   // single draws before the block
    size_t count;               // block length
    std::vector<int> rejected;  // state words (after the skip's refill) set to a rejected output
  } cases[] = {
      {0, 5000, {}}, {3, 1, {}}, {100, 2000, {}}, {0, 700, {10}}, {620, 30, {622, 623}},
      {50, 1300, {60, 61, 600}},
  };
  for (const Case &c : cases) {
    flame_random_set_seed(77);
    for (int i = 0; i < c.skip; i++) flame_random_draw();
    for (int w : c.rejected) flame_random_mirror.mt[w] = untemper(0xfffffffeu + (w & 1));
    const FlameRandomMirror start = flame_random_mirror;
    std::vector<gint32> block(c.count), single(c.count);
    flame_random_draws(block.data(), c.count);
    const FlameRandomMirror after = flame_random_mirror;
    flame_random_mirror = start;
    for (gint32 &d : single) d = flame_random_draw();
    EXPECT_EQ(block, single) << "skip " << c.skip << " count " << c.count;
    // And both leave the generator at the same place.
    EXPECT_EQ(after.index, flame_random_mirror.index) << "skip " << c.skip;
    EXPECT_EQ(std::memcmp(after.mt, flame_random_mirror.mt, sizeof after.mt), 0);
  }
  for (uint32_t y : {0u, 0x7fffffffu, 0xfffffffdu, 0xfffffffeu, 0xffffffffu, 0x12345678u})
    EXPECT_EQ(flame_random_temper(untemper(y)), y);
}

TEST(FlameRandom, UniformScalings) {
  flame_random_set_seed(7);
  std::vector<double> ours;
  for (int i = 0; i < 1000; i++) ours.push_back(i % 2 ? random_uniform01() : random_uniform11());
  g_random_set_seed(7);
  for (int i = 0; i < 1000; i++) {
    const int r = g_random_int_range(0, 0x7fffffff) & 0x0fffffff;
    const double expected = i % 2 ? r / 268435455.0 : (r - 134217727) / 134217727.0;
    ASSERT_EQ(ours[i], expected) << i;
  }
}

TEST(Chaos, SelectionTable) {
  struct Case {
    std::vector<double> densities;
    int boundary;  // entries below it hold `low`, the rest `high`
    int low, high;
  } cases[] = {
      {{1, 2}, 34, 0, 1},
      {{0, 1}, 0, 0, 1},
      {{1}, 100, 0, 0},
      {{0, 0, 0, 0, 0, 1}, 0, 5, 5},
      {{0, 0, 0, 0, 0, 0}, 100, 0, 0},   // no total: zeros
      {{1, -1}, 100, 0, 0},              // total 0
      {{NAN, 1}, 100, 0, 0},             // total NaN
      {{1e308, 1e308}, 100, 0, 0},       // total infinite
      {{-1, 2}, 0, 1, 1},                // the walk skips the negative one
      {{-5, 0, 0, 0, 0, 6}, 0, 5, 5},    // and never passes xform 5
  };
  for (const Case &c : cases) {
    control_point cp;
    std::memset(&cp, 0, sizeof cp);
    for (size_t i = 0; i < c.densities.size(); i++) cp.xform[i].density = c.densities[i];
    int table[100];
    iterate_selection_table(&cp, table);
    for (int i = 0; i < 100; i++)
      ASSERT_EQ(table[i], i < c.boundary ? c.low : c.high) << "entry " << i << " of case "
                                                           << c.densities[0] << ", " << c.densities[1];
  }
}

TEST(Chaos, SamplesEqualThePlainLoop) {
  const std::vector<double> none(7, 0.0);
  std::vector<control_point> flames;
  for (int v = 0; v < NVARS; v++) {
    std::vector<double> w(7, 0.0);
    w[v] = 0.8;
    flames.push_back(flame(3, {w}));
  }
  // Mixed weights, with zero and negative ones skipped.
  flames.push_back(flame(5, {{0.5, 0.2, 0, 0.3, -1, 0, 0}, {0, 0, 0.4, 0, 0.3, 0.3, 0.1},
                             {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.4}}));
  // Pure xforms of different variations.
  flames.push_back(flame(4, {{1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 1, 0}}));
  // Random flames as the plug-in makes them.
  for (guint32 seed : {3u, 4u, 5u, 6u}) {
    control_point cp;
    std::memset(&cp, 0, sizeof cp);
    flame_random_set_seed(seed);
    random_control_point(&cp, -1);
    flames.push_back(cp);
  }
  for (size_t i = 0; i < flames.size(); i++) {
    for (int fuse : {0, 15})
      EXPECT_TRUE(same_bits(run_fast(flames[i], 3000, fuse, 99 + (guint32)i),
                            run_plain(flames[i], 3000, fuse, 99 + (guint32)i)))
          << "flame " << i << " fuse " << fuse;
  }
}

TEST(Chaos, VariationsAtChosenPoints) {
  const double pi = 3.141592653589793;
  struct Case {
    int v;
    double tx, ty, ex, ey;  // one step from (tx, ty), weight 0.5
  } cases[] = {
      {0, 0.3, -0.4, 0.15, -0.2},
      {1, 0.3, -0.4, 0.5 * sin(0.3), 0.5 * sin(-0.4)},
      {2, 0.3, -0.4, 0.5 * 0.3 / (0.09 + 0.16 + 1e-6), 0.5 * -0.4 / (0.09 + 0.16 + 1e-6)},
      {3, 0.3, -0.4, 0.5 * (sin(0.25) * 0.3 - cos(0.25) * -0.4),
       0.5 * (cos(0.25) * 0.3 + sin(0.25) * -0.4)},
      {4, 0.3, -0.4, 0.5 * (0.6 * 0.3 - -0.8 * -0.4), 0.5 * (-0.8 * 0.3 + 0.6 * -0.4)},
      {4, 0.0, 0.0, 0.0, 0.0},          // angle 0 at the origin
      {4, 5e-11, -5e-11, 0.5 * (0 * 5e-11 - 1 * -5e-11), 0.5 * (1 * 5e-11 + 0 * -5e-11)},
      {5, 0.5, 0.5, 0.5 * 0.25, 0.5 * (sqrt(0.5) - 1)},
      {5, 0.0, 0.0, 0.0, -0.5},         // (0, -w) at the origin
      {5, -5e-11, 5e-11, 0.0, 0.5 * (sqrt(5e-21) - 1)},
      {5, 2e-10, 0.0, 0.5 * 0.5, 0.5 * (2e-10 - 1)},  // just outside: atan2 (x, 0) = pi/2
      {6, -0.3, -0.4, 0.5 * -0.6, 0.5 * -0.2},
      {6, 0.3, 0.4, 0.15, 0.2},
  };
  for (const Case &c : cases) {
    std::vector<double> w(7, 0.0);
    w[c.v] = 0.5;
    control_point cp = single(w);
    double p[1][3] = {{c.tx, c.ty, 0.0}};
    flame_random_set_seed(1);
    iterate(&cp, 1, 0, p);
    EXPECT_NEAR(p[0][0], c.ex, 1e-12) << "variation " << c.v << " at " << c.tx << ", " << c.ty;
    EXPECT_NEAR(p[0][1], c.ey, 1e-12) << "variation " << c.v << " at " << c.tx << ", " << c.ty;
    EXPECT_EQ(p[0][2], 0.5);  // (0 + colour 1) / 2
  }
  (void)pi;
  // Zero and negative weights contribute nothing; no weights map to 0.
  for (const std::vector<double> &w : {std::vector<double>{0, 0, -1, 0, 0, 0, 0},
                                       std::vector<double>(7, 0.0)}) {
    control_point cp = single(w);
    double p[1][3] = {{0.3, 0.7, 0.0}};
    iterate(&cp, 1, 0, p);
    EXPECT_EQ(p[0][0], 0.0);
    EXPECT_EQ(p[0][1], 0.0);
  }
}

TEST(Chaos, ColourHalvesItsDistanceAndTheStartIsNeverReturned) {
  control_point cp = flame(2, {{1, 0, 0, 0, 0, 0, 0}});
  cp.xform[0].color = 1.0, cp.xform[1].color = 0.0;
  cp.xform[1].density = 0.0;  // always xform 0
  std::vector<double> p(3 * 6, -7.0);
  p[0] = 0.1, p[1] = 0.2, p[2] = 0.0;
  flame_random_set_seed(5);
  iterate(&cp, 6, 2, (double(*)[3])p.data());
  double c = 0.0;
  for (int i = 0; i < 2; i++) c = (c + 1.0) / 2;
  for (int i = 0; i < 6; i++) {
    c = (c + 1.0) / 2;
    EXPECT_EQ(p[3 * i + 2], c) << i;
  }
  EXPECT_NE(p[0], 0.1);
}

// random_control_point restated from its draws.
control_point expected_random(int variation, guint32 seed) {
  g_random_set_seed(seed);
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  for (int i = 0; i < NXFORMS; i++) cp.xform[i].density = 0.5;  // overwritten or zeroed
  const int map = ref::draw() % 84;
  for (int e = 0; e < 256; e++)
    for (int c = 0; c < 3; c++) cp.cmap[e][c] = the_cmaps()[map][e][c] / 255.0;
  const int xd[] = {2, 2, 2, 3, 3, 3, 4, 4, 5};
  const int vd[] = {-1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
  const int md[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5};
  const int n = xd[(unsigned)ref::draw() % 9];
  if (variation < 0) variation = vd[(unsigned)ref::draw() % 18];
  for (int i = 0; i < n; i++) {
    xform &x = cp.xform[i];
    x.density = 1.0 / n;
    x.color = i == 0 ? 1.0 : 0.0;
    for (int k = 0; k < 6; k++) x.coefs[k / 2][k % 2] = ref::uniform11();
    x.var[variation >= 0 && variation <= 6 ? variation : md[(unsigned)ref::draw() % 15]] = 1.0;
  }
  for (int i = n; i < NXFORMS; i++) cp.xform[i].density = 0.0;
  return cp;
}

TEST(Chaos, RandomControlPoint) {
  for (int variation : {-1, -2, 0, 2, 6, 7}) {
    for (guint32 seed = 10; seed < 30; seed++) {
      control_point got;
      std::memset(&got, 0, sizeof got);
      for (int i = 0; i < NXFORMS; i++) got.xform[i].density = 0.5;
      got.brightness = 3.5;  // other fields are left alone
      flame_random_set_seed(seed);
      random_control_point(&got, variation);
      control_point want = expected_random(variation, seed);
      want.brightness = 3.5;
      ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "variation " << variation << " seed "
                                                         << seed;
      int active = 0;
      for (const xform &x : got.xform) active += x.density > 0;
      EXPECT_GE(active, 2);
      EXPECT_LE(active, 5);
      for (int i = 0; variation == 2 && i < active; i++)
        for (int v = 0; v < NVARS; v++) EXPECT_EQ(got.xform[i].var[v], v == 2 ? 1.0 : 0.0);
    }
  }
  // -2 draws like -1.
  control_point a, b;
  std::memset(&a, 0, sizeof a), std::memset(&b, 0, sizeof b);
  flame_random_set_seed(77);
  random_control_point(&a, -1);
  flame_random_set_seed(77);
  random_control_point(&b, -2);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Chaos, CopyVariationAndNormalize) {
  control_point a = flame(6, {{1, 2, 3, 4, 5, 6, 7}}), b = flame(6, {{0, 0, 0, 0, 0, 0, 1}});
  b.xform[2].color = 0.75;
  copy_variation(&b, &a);
  for (int i = 0; i < NXFORMS; i++)
    for (int v = 0; v < NVARS; v++) EXPECT_EQ(b.xform[i].var[v], v + 1.0);
  EXPECT_EQ(b.xform[2].color, 0.75);
  double v[4] = {1, 1, 2, 4};
  normalize_vector(v, 4);
  EXPECT_EQ(v[0], 0.125);
  EXPECT_EQ(v[3], 0.5);
}

}  // namespace

// The chaos game takes sine and cosine of one angle in one sincos call; the
// plain loop calls sin and cos. The two must agree bit for bit on every
// angle the orbit can meet: small, near multiples of pi/2, huge (where the
// argument reduction differs), negative, subnormal, zero, infinite, NaN.
// The calls go through volatile pointers so that the compiler cannot fold
// the pair into sincos itself.
TEST(Chaos, SincosEqualsSinAndCos) {
  double (*volatile sin_fn)(double) = sin;
  double (*volatile cos_fn)(double) = cos;
  std::vector<double> angles = {0.0, -0.0, 1e-300, -4.9e-324, 2.2250738585072014e-308,
                                1.5707963267948966, 3.141592653589793, -3.141592653589793,
                                4.71238898038469, 0.7853981633974483, 0.855469, 2.426265,
                                105414350.0, -105414351.0, 1e22, -1e300, 1.7976931348623157e308,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  // Many angles spread over every binade from 2^-30 to 2^60, of both signs.
  guint32 state = 12345;
  for (int i = 0; i < 200000; i++) {
    state = state * 1664525u + 1013904223u;
    const double mantissa = 1.0 + (state >> 8) / 16777216.0;
    const double a = std::ldexp(mantissa, -30 + (int)(i % 91));
    angles.push_back(i % 2 ? -a : a);
  }
  int differ = 0;
  for (double a : angles) {
    double s, c;
    sincos(a, &s, &c);
    const double es = sin_fn(a), ec = cos_fn(a);
    if (std::memcmp(&s, &es, sizeof s) != 0 || std::memcmp(&c, &ec, sizeof c) != 0) {
      if (differ++ < 5) ADD_FAILURE() << "sincos differs from sin, cos at " << a;
    }
  }
  EXPECT_EQ(differ, 0);
}

// Bent scales each coordinate by a factor picked by its sign; the products
// must be the plain doubling and halving bit for bit, subnormals, huge
// values, infinities and NaN included.
TEST(Chaos, BentEqualsDoublingAndHalving) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.3, -0.3, 0.0, -0.0, 4.9e-324, -4.9e-324, -2.2250738585072014e-308,
                           1e308, -1e308, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
  for (double tx : values)
    for (double ty : values) {
      control_point cp = single({0, 0, 0, 0, 0, 0, 1.0});
      double p[1][3] = {{tx, ty, 0.0}};
      flame_random_set_seed(1);
      iterate(&cp, 1, 0, p);
      // The identity xform's affine step first, as the orbit takes it.
      const double ax = 1.0 * tx + 0.0 * ty + 0.0, ay = 0.0 * tx + 1.0 * ty + 0.0;
      // Then added with weight 1 to the zero sum.
      const double ex = 0.0 + 1.0 * (ax < 0 ? 2 * ax : ax);
      const double ey = 0.0 + 1.0 * (ay < 0 ? ay / 2 : ay);
      // Bits equal; a NaN's sign comes from the affine step's operand
      // order, which no formula fixes.
      const auto same = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
      };
      EXPECT_TRUE(same(p[0][0], ex)) << tx << ", " << ty << ": " << p[0][0] << " vs " << ex;
      EXPECT_TRUE(same(p[0][1], ey)) << tx << ", " << ty << ": " << p[0][1] << " vs " << ey;
    }
}

// The lattice model against the formulas computed in the test: the function
// and composition tables, one cell's update in each variant, the step's
// order of random draws, and whole renders on small areas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "lattice.h"
#include "reference.h"

namespace {

namespace ref = cml_reference;

// Fields not set here keep the default hue values, so a test that depends on a weight, a distance
// or a mutation setting has to set it itself. The power stored here is separate from the one
// handed to logistic_function as its last argument.
cml_param param(int function, int composition = 0, int arrange = 0) {
  cml_param p = cellscape_default_vals.hue;
  p.function = function, p.composition = composition, p.arrange = arrange;
  p.power = 1.7, p.parameter_k = 0.8, p.range_num = 3;
  return p;
}

// From type 4 on, the even types are the stepped forms: (e + f) / 3 puts the result of the
// subrange back at its own height. Type 10, for example, gives (1 + 2 * 0.8 * 0.2) / 3 = 0.44.
// Types 13 and -1 lie outside the table and give 0.
TEST(LogisticFunction, FunctionTypesAsTabled) {
  // x = 0.4 with 3 subranges: e = 1, b = 0.2 (up to rounding).
  const double x = 0.4, p = 1.7, k = 0.8;
  // b is computed instead of written as 0.2: 3 * 0.4 - 1 comes out about 1.8e-16 above 0.2, which
  // is more than the 4 ULPs that EXPECT_DOUBLE_EQ accepts at this size.
  const double e = std::trunc(3 * x), b = 3 * x - e;
  // The divisor scales the sine to 1 at both ends of the subrange, where |b - 0.5| is 0.5. It is 0
  // in the middle.
  const double S11 = std::sin(M_PI * std::fabs(b - 0.5) / p) / std::sin(M_PI / (2 * p));
  // Below the middle the curve is mirrored by 1 - (...), so f rises from 0 at b = 0 through 0.5 at
  // b = 0.5 to 1 at b = 1.
  const double f11 = 1 - (0.5 + 0.5 * S11);
  struct Case {
    int function;
    double expected;
  } cases[] = {
      {0, x},
      {1, x},
      {2, k},
      {3, k * std::pow(4 * b * (1 - b), p)},
      {4, (e + k * std::pow(4 * b * (1 - b), p)) / 3},
      {5, k * std::pow(b, p)},
      {6, (e + k * std::pow(b, p)) / 3},
      {7, k * (1 - std::pow(b, p))},
      {8, (e + k * (1 - std::pow(b, p))) / 3},
      {9, 2 * k * b},
      {10, (e + 2 * k * b) / 3},
      {11, f11},
      {12, (e + f11) / 3},
      {13, 0},
      {-1, 0},
  };
  for (const Case &c : cases) {
    const cml_param P = param(c.function);
    EXPECT_DOUBLE_EQ(logistic_function(&P, x, p), c.expected) << "function " << c.function;
  }
  // Type 11 with p <= 1 takes the plain power of the sine; above the middle
  // of the subrange the result is not mirrored.
  cml_param P = param(11);
  P.range_num = 1;
  // With one subrange b is 0.9, so the sine takes 0.4 pi. The exponent is the argument 0.5, not
  // the 1.7 still stored in P.power. The result is about 0.988.
  EXPECT_DOUBLE_EQ(logistic_function(&P, 0.9, 0.5), 0.5 + 0.5 * std::pow(std::sin(M_PI * 0.4), 0.5));
  // k is clamped for type 2, and there is no composition.
  P = param(2, 1);
  P.parameter_k = 3;
  EXPECT_EQ(logistic_function(&P, 0.4, 1), 1);
  P.parameter_k = -2;
  // With k clamped to 0, composition 1 would return max(0, 0.4) = 0.4, so the expected 0 also
  // proves that type 2 skips the composition.
  EXPECT_EQ(logistic_function(&P, 0.4, 1), 0);
  // Subrange counts below 1 count as 1 instead of dividing by zero.
  P = param(6);
  P.range_num = 0;
  // With the count taken as 1, e is 0 and b is 0.5, and the stepped type 6 gives (0 + 0.8 * 0.5^2)
  // / 1 = 0.2.
  EXPECT_DOUBLE_EQ(logistic_function(&P, 0.5, 2), 0.8 * 0.25);
}

// f is about 0.103 at x = 0.3 and about 0.436 at x = 0.7, below x both times. The max entries
// therefore return the x side, while the min entries return f.
TEST(LogisticFunction, CompositionsAsTabled) {
  const double d = 1.0 / 256;
  // f = k x^p with x = 0.3 and 0.7 (one subrange) against the table.
  for (double x : {0.3, 0.7}) {
    cml_param P = param(5);
    P.range_num = 1;
    const double f = 0.8 * std::pow(x, 1.7);
    const bool low = x < 0.5, high = x > 0.5;
    // From index 7 on the entries come in pairs, the odd one acting only below 0.5 and the even
    // one only above. At x = 0.3, composition 7 gives 0.3 + 1/256, about 0.304, and composition 8
    // leaves f alone.
    const double expected[15] = {f,
                                 std::max(f, x),
                                 std::max(f, x + d),
                                 std::max(f, x - d),
                                 std::min(f, x),
                                 std::min(f, x + d),
                                 std::min(f, x - d),
                                 low ? std::max(f, x + d) : f,
                                 high ? std::max(f, x + d) : f,
                                 low ? std::max(f, x - d) : f,
                                 high ? std::max(f, x - d) : f,
                                 low ? std::min(f, x + d) : f,
                                 high ? std::min(f, x + d) : f,
                                 low ? std::min(f, x - d) : f,
                                 high ? std::min(f, x - d) : f};
    for (int c = 0; c < 15; c++) {
      P.composition = c;
      EXPECT_DOUBLE_EQ(logistic_function(&P, x, 1.7), expected[c]) << "x " << x << " composition " << c;
    }
  }
}

TEST(NextValue, DiffusionDistanceThreeWeighsTheOuterPairByHalf) {
  // Function 1 makes L the identity, so the sum is visible directly.
  cml_param P = param(1);
  P.diffusion_dist = 3, P.env_sensitivity = 0.6, P.ch_sensitivity = 0.2, P.mod_rate = 0.5;
  P.mutation_rate = 0, P.cyclic_range = 0;
  const std::vector<double> vec = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  srand(1);
  const double got = CML_next_value(vec.data(), 3, 7, 0.9, 0.8, &P, 1.0);
  // Cell 3 has 0.5 and 0.3 beside it and 0.6 and 0.2 one cell further out. That gives (0.48 +
  // 0.24) / 3 = 0.24; the cells three away, 0.7 and 0.1, do not enter.
  const double env = (0.6 * (0.5 + 0.3) + 0.5 * 0.6 * (0.6 + 0.2)) / 3;
  // The three weights add up to 1: 0.17 from the other two channels, 0.24 from the neighbours and
  // 0.2 * 0.4 = 0.08 from the cell itself, together 0.49. Half of the old 0.4 plus half of 0.49
  // makes 0.445.
  const double total = 0.5 * 0.2 * (0.9 + 0.8) + env + (1 - 0.6 - 0.2) * 0.4;
  EXPECT_DOUBLE_EQ(got, 0.5 * 0.4 + 0.5 * total);
}

TEST(NextValue, EachVariantOnWrappingRows) {
  // A row of two cells read with distance 5 wraps several times round;
  // every arrange mode against the reference, with and without mutation.
  const std::vector<std::vector<double>> rows = {{0.25, 0.75}, {0.1, 0.9, 0.35, 0.6, 0.05}};
  for (int arrange = 0; arrange < 10; arrange++)
    for (int function : {3, 6, 11, 12})
      for (double mutation : {0.0, 0.7})
        for (const std::vector<double> &row : rows) {
          cml_param P = param(function, 2, arrange);
          P.diffusion_dist = 5, P.ch_sensitivity = 0.15, P.mutation_rate = mutation;
          P.mutation_dist = 0.3, P.cyclic_range = arrange % 2;
          for (int i = 0; i < (int)row.size(); i++) {
            // Both sides draw from the one global rand(), so it is seeded alike before each of
            // them. The next rand() after each call then tells whether both took the same number
            // of draws, which a matching value alone would not show.
            srand(77 + i);
            const double expected = ref::next_value(row, i, 0.3, 0.6, P, 0.8);
            const int after_ref = rand();
            srand(77 + i);
            const double got = CML_next_value(row.data(), i, (int)row.size(), 0.3, 0.6, &P, 0.8);
            // Equality is exact, so both sides have to round alike; reordering a sum in one of
            // them can fail this test although the formula is unchanged.
            EXPECT_EQ(got, expected) << "arrange " << arrange << " function " << function;
            EXPECT_EQ(rand(), after_ref) << "draws, arrange " << arrange;
          }
        }
}

TEST(NextValue, RangesAndGuards) {
  // Function 2 with k = 1 makes L constant 1; with x = 0 and no neighbour or
  // channel weight the new value is the mod rate itself.
  cml_param P = param(2);
  P.parameter_k = 1, P.env_sensitivity = 0, P.ch_sensitivity = 0, P.mutation_rate = 0;
  std::vector<double> vec = {0.0};
  // The new value is (1 - rate) * x + rate * L. A cyclic range wraps 1.3 to 0.3 and -0.2 to 0.8,
  // but both ends belong to the range: 1.0 stays 1.0 and does not wrap to 0.
  struct Case {
    double rate, cyclic, clamped;
  } cases[] = {{1.3, 1.3 - 1.0, 1.0}, {-0.2, -0.2 + 1.0, 0.0}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
  for (const Case &c : cases) {
    P.mod_rate = c.rate;
    P.cyclic_range = 1;
    EXPECT_DOUBLE_EQ(CML_next_value(vec.data(), 0, 1, 0, 0, &P, 1), c.cyclic) << c.rate;
    P.cyclic_range = 0;
    EXPECT_EQ(CML_next_value(vec.data(), 0, 1, 0, 0, &P, 1), c.clamped) << c.rate;
  }
  // A diffusion distance of 0 or below drops the neighbour term instead of
  // dividing by it.
  P = param(1);
  P.mutation_rate = 0, P.env_sensitivity = 0.5, P.ch_sensitivity = 0, P.mod_rate = 1;
  vec = {0.2, 0.9, 0.4};
  for (int m : {0, -3}) {
    P.diffusion_dist = m;
    for (int arrange : {0, 1}) {
      P.arrange = arrange;
      // Only the cell's own term is left, (1 - 0.5) * 0.9 = 0.45. The weight of the dropped
      // neighbours is not handed on to the cell.
      EXPECT_DOUBLE_EQ(CML_next_value(vec.data(), 1, 3, 0, 0, &P, 1), 0.5 * 0.9) << m;
    }
  }
}

// The three channels get different distances, functions and weights, so values mixed up between
// channels change the result. Tests that compare generator states or pictures rely on the fixed
// seed.
Cellscape_vals varied_vals() {
  Cellscape_vals v = cellscape_default_vals;
  v.hue.diffusion_dist = 5, v.sat.diffusion_dist = 4, v.val.diffusion_dist = 3;
  v.hue.ch_sensitivity = 0.1, v.sat.ch_sensitivity = 0.2, v.val.ch_sensitivity = 0.05;
  v.hue.mutation_rate = 0.05, v.val.mutation_rate = 0.2;
  v.sat.function = 4, v.sat.composition = 7, v.sat.range_num = 2;
  v.val.function = 12, v.val.cyclic_range = 1;
  v.initial_value = 8, v.seed = 1234;
  return v;
}

TEST(ComputeNextStep, MatchesTheReferenceForEveryArrangeMode) {
  // The step's tables and sums against cell-by-cell updates; several
  // steps, rows shorter and longer than the neighbourhood, and the state of
  // the generator afterwards (every draw in its place).
  for (int arrange = 0; arrange < 11; arrange++)
    for (int cells : {1, 3, 40}) {
      Cellscape_vals v = varied_vals();
      // The offsets 3 and 6 modulo 11 give the channels different modes in each pass, and over the
      // loop each channel meets all of 0 to 10. For arrange 9 they are 9, 1 and 4. Mode 10 lies
      // past the named ones.
      v.hue.arrange = arrange, v.sat.arrange = (arrange + 3) % 11, v.val.arrange = (arrange + 6) % 11;
      v.val.diffusion_dist = arrange == 10 ? 0 : 3;
      ref::Lattice expected = ref::set_up(v, cells);
      for (int step = 0; step < 4; step++) ref::step(v, expected);
      // The reference has to finish, this draw included, before srand below restarts the shared
      // generator for the lattice under test.
      const int after_ref = rand();
      CmlLattice lattice;
      ASSERT_TRUE(lattice.resize(cells));
      srand((unsigned)v.seed);
      cml_set_up_cells(&v, &lattice);
      for (int step = 0; step < 4; step++) CML_compute_next_step(&v, &lattice);
      EXPECT_EQ(rand(), after_ref) << "arrange " << arrange << " cells " << cells;
      for (int i = 0; i < cells; i++) {
        EXPECT_EQ(lattice.h[i], expected.h[i]) << "arrange " << arrange << " cell " << i;
        EXPECT_EQ(lattice.s[i], expected.s[i]) << "arrange " << arrange << " cell " << i;
        EXPECT_EQ(lattice.v[i], expected.v[i]) << "arrange " << arrange << " cell " << i;
      }
    }
}

// Each step keeps 1 - 0.25 = 0.75 of the gap to k, whatever the neighbours hold, because type 2
// ignores its input. The values go 0, 0.2, 0.35 and so on, and after six steps the gap is about
// 0.142.
TEST(ComputeNextStep, FunctionTwoApproachesKByTheHoldFactor) {
  Cellscape_vals v = cellscape_default_vals;
  v.initial_value = 0;
  for (cml_param *p : {&v.hue, &v.sat, &v.val}) {
    p->function = 2, p->parameter_k = 0.8, p->mod_rate = 0.25, p->cyclic_range = 0;
  }
  CmlLattice lattice;
  // Nothing else fills the cells here, so the starting distance of 0.8 depends on resize leaving
  // them at 0.
  ASSERT_TRUE(lattice.resize(5));
  double distance = 0.8;
  for (int step = 0; step < 6; step++) {
    CML_compute_next_step(&v, &lattice);
    distance *= 0.75;
    for (int i = 0; i < 5; i++) EXPECT_NEAR(0.8 - lattice.v[i], distance, 1e-12);
  }
}

struct Area {
  int W, H;
  std::vector<uint8_t> src;
};

Area area(int W, int H, int bpp) {
  Area a{W, H, std::vector<uint8_t>((size_t)W * H * bpp)};
  // The cast keeps the low byte, so the pattern wraps: i = 7 gives 259 + 1 = 260, stored as 4. The
  // i / 7 term shifts the sequence slowly, so neighbouring pixels and rows differ.
  for (size_t i = 0; i < a.src.size(); i++) a.src[i] = (uint8_t)(i * 37 + i / 7);
  return a;
}

// v is not const because cml_render can write a seed back into it, which the clock-seed test reads
// afterwards.
std::vector<uint8_t> render(Cellscape_vals &v, const Area &a, int src_bpp, bool gray, int out_bpp,
                            std::vector<double> *progress = nullptr) {
  CmlLattice lattice;
  CmlCanvas canvas;
  canvas.width = a.W, canvas.height = a.H;
  canvas.src_bpp = src_bpp, canvas.out_bpp = out_bpp;
  // Gray output needs both a gray source and at most 2 bytes per output pixel; a gray source with
  // 3 output bytes is rendered as colour.
  canvas.src_gray = gray, canvas.out_gray = gray && out_bpp <= 2;
  // The buffer starts filled with 7 instead of 0, so a pixel that is never written does not pass
  // for a black one.
  std::vector<uint8_t> out((size_t)a.W * a.H * out_bpp, 7);
  canvas.read_rows = [&](guchar *buf, gint y, gint rows) {
    std::copy_n(&a.src[(size_t)y * a.W * src_bpp], (size_t)rows * a.W * src_bpp, buf);
  };
  canvas.write_rows = [&](const guchar *buf, gint y, gint rows) {
    std::copy_n(buf, (size_t)rows * a.W * out_bpp, &out[(size_t)y * a.W * out_bpp]);
  };
  if (progress) canvas.progress = [progress](gdouble f) { progress->push_back(f); };
  EXPECT_TRUE(cml_render(&v, &lattice, canvas));
  return out;
}

TEST(Render, SeededAreasMatchTheFormulas) {
  // In the first case 10 columns at zoom 3 need four cells, the last one a single column wide, and
  // 7 rows make bands of 3, 3 and 1.
  struct Case {
    const char *what;
    int W, H, scale, src_bpp, out_bpp;
    bool gray;
    int initial, hue_function, sat_function, val_function, start_offset;
  } cases[] = {
      {"zoom 3 on 10 columns: a partial last cell and band", 10, 7, 3, 3, 3, false, 8, 11, 4, 12, 0},
      {"alpha output, start offset 5", 9, 6, 1, 4, 4, false, 9, 11, 4, 12, 5},
      {"hue and value from the image", 8, 5, 2, 3, 3, false, 8, 0, 4, 0, 0},
      {"gray output shows the value channel", 7, 6, 2, 2, 2, true, 8, 11, 4, 12, 0},
      {"gray output keeps the image's gray", 7, 6, 2, 1, 1, true, 9, 11, 4, 0, 0},
      {"gray source into colour output, saturation kept", 6, 4, 1, 1, 3, true, 8, 11, 0, 12, 0},
      {"first row of the image", 11, 4, 2, 3, 3, false, 3, 11, 4, 12, 2},
      {"gradients", 600, 2, 1, 3, 3, false, 4, 3, 9, 12, 1},
      {"gradients without gap", 600, 2, 1, 3, 3, false, 5, 3, 9, 12, 1},
      {"zoom 0 counts as 1", 5, 3, 0, 3, 3, false, 8, 11, 4, 12, 0},
      {"zoom below 0 counts as 1", 5, 3, -4, 3, 3, false, 8, 11, 4, 12, 0},
      {"zoom beyond the area", 5, 3, 1000000, 3, 3, false, 8, 11, 4, 12, 0},
  };
  for (const Case &c : cases) {
    Cellscape_vals v = varied_vals();
    v.scale = c.scale, v.initial_value = c.initial, v.start_offset = c.start_offset;
    v.hue.function = c.hue_function, v.sat.function = c.sat_function, v.val.function = c.val_function;
    const Area a = area(c.W, c.H, c.src_bpp);
    const std::vector<uint8_t> got = render(v, a, c.src_bpp, c.gray, c.out_bpp);
    // Copied after the render, so the reference works from the settings as the render left them,
    // including any seed it stored.
    Cellscape_vals r = v;
    const std::vector<uint8_t> expected =
        ref::render(r, c.W, c.H, a.src, c.src_bpp, c.gray, c.out_bpp, c.gray && c.out_bpp <= 2);
    EXPECT_EQ(got, expected) << c.what;
  }
}

TEST(Render, ClockSeedsAreStoredAndReproduce) {
  for (int mode : {0, 6, 7}) {
    Cellscape_vals v = varied_vals();
    // A clock time modulo 32768 is never negative, so -5 cannot pass the check below by being left
    // in place.
    v.initial_value = mode, v.seed = -5;
    const Area a = area(12, 9, 3);
    // The clock is read on both sides of the render because the second may change in between;
    // either reading may be the source of the seed.
    const time_t before = std::time(nullptr);
    const std::vector<uint8_t> got = render(v, a, 3, false, 3);
    const time_t after = std::time(nullptr);
    EXPECT_TRUE(v.seed == before % 32768 || v.seed == after % 32768) << v.seed;
    // The stored seed gives the same picture.
    EXPECT_EQ(got, ref::render(v, 12, 9, a.src, 3, false, 3, false)) << mode;
  }
  // Modes 8 and 9 keep the seed: two renders are equal.
  Cellscape_vals v = varied_vals();
  v.hue.mutation_rate = v.val.mutation_rate = 0;
  const Area a = area(12, 9, 3);
  const std::vector<uint8_t> first = render(v, a, 3, false, 3);
  EXPECT_EQ(v.seed, 1234);
  EXPECT_EQ(render(v, a, 3, false, 3), first);
}

TEST(Render, ValuesFromFilesStayInsideTheBytes) {
  // Ranges far outside 0..1, a power making infinities and NaN, an unknown
  // initial mode (all black) and an unknown function: bytes are clamped, NaN
  // gives 0.
  Cellscape_vals v = varied_vals();
  v.initial_value = 12;
  v.hue.range_l = -3, v.hue.range_h = 40;
  v.sat.function = 5, v.sat.power = -2, v.sat.composition = 0;  // 0^-2 = inf
  v.val.function = 40;
  // Equal ends make the value channel constant: whatever the cell holds, the byte comes from 0.2,
  // and 0.2 * 255 = 51 is what the last check expects.
  v.val.range_l = 0.2, v.val.range_h = 0.2;
  v.sat.range_l = 0, v.sat.range_h = 1;
  const Area a = area(6, 4, 3);
  const std::vector<uint8_t> got = render(v, a, 3, false, 3);
  EXPECT_EQ(got, ref::render(v, 6, 4, a.src, 3, false, 3, false));
  EXPECT_EQ(cml_channel_byte(&v.hue, NAN, 254), 0);
  // The range's upper end of 40 times 254 is far above a byte and is cut to 255, not to the factor
  // 254; the lower end of -3 is cut to 0.
  EXPECT_EQ(cml_channel_byte(&v.hue, 1, 254), 255);
  EXPECT_EQ(cml_channel_byte(&v.hue, 0, 254), 0);
  EXPECT_EQ(cml_channel_byte(&v.val, 0.5, 255), 51);
}

TEST(Render, ProgressAtEveryHundredthOfThePixels) {
  Cellscape_vals v = varied_vals();
  v.scale = 3;
  std::vector<double> progress;
  render(v, area(30, 20, 3), 3, false, 3, &progress);
  // 600 pixels: a report at every multiple of 7.
  std::vector<double> expected;
  // This gives 85 reports, the last at 595 / 600, with no closing 1.0. With zoom 3 the multiples
  // of 7 fall inside cells and rows, so the reports follow the pixel count and not the bands.
  for (int k = 7; k <= 600; k += 7) expected.push_back(k / 600.0);
  EXPECT_EQ(progress, expected);
}

}  // namespace

// The gradient passes against a plain integer convolution written here, and
// the maps on the cases whose outcome is known by construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gradients.h"

namespace {

// Checks the gradient stage from the bottom up: kernel taps, single passes, the reduced maps and
// progress reporting. reference_pass convolves along one axis in integer arithmetic, and noise
// feeds it reproducible bytes. maps_of chains the real passes into horizontal, vertical and
// magnitude maps for small pictures, while the whole-image comparison runs find_gradients itself.
// Derivative output is biased so that 128 means no change, and the outermost pixels of a magnitude
// map hold 7.
TEST(MosaicKernels, TapsAndDivisors) {
  const GradientKernel s = make_curve(1.0), d = make_curve_d(1.0);
  EXPECT_EQ(std::vector<int>(s.taps, s.taps + 7), (std::vector<int>{2, 34, 154, 255, 154, 34, 2}));
  // The divisor is the sum of the taps, 2 + 34 + 154 + 255 + 154 + 34 + 2, so a flat area keeps
  // its value.
  EXPECT_EQ(s.divisor, 635);
  EXPECT_EQ(std::vector<int>(d.taps, d.taps + 7), (std::vector<int>{-8, -69, -154, 0, 154, 69, 8}));
  // These taps add up to 0, so the divisor is the sum of their magnitudes, 2 x (8 + 69 + 154). The
  // largest quotient is 231 x 255 / 462, truncated to 127, which puts biased results between 1 and
  // 255.
  EXPECT_EQ(d.divisor, 462);
}

// acc / divisor with C's truncation, +128 for the derivative, clamped.
std::vector<uint8_t> reference_pass(const std::vector<uint8_t> &src, int w, int h, int bpp,
                                    const GradientKernel &k, bool derivative, bool columns) {
  std::vector<uint8_t> out(src.size());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int b = 0; b < bpp; b++) {
        int acc = 0;
        for (int t = -3; t <= 3; t++) {
          // Coordinates beyond an edge repeat the edge pixel: at x = 0 the taps for t = -3 .. 0
          // read column 0.
          const int sx = columns ? x : std::clamp(x + t, 0, w - 1);
          const int sy = columns ? std::clamp(y + t, 0, h - 1) : y;
          acc += k.taps[t + 3] * src[((size_t)sy * w + sx) * bpp + b];
        }
        // The quotient is truncated toward zero before the bias goes on, so acc = -461 with
        // divisor 462 gives 128. Adding 128 x divisor before dividing would give 127.
        const int v = acc / k.divisor + (derivative ? 128 : 0);
        out[((size_t)y * w + x) * bpp + b] = (uint8_t)std::clamp(v, 0, 255);
      }
  return out;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) {
    seed = seed * 1664525u + 1013904223u;
    // Mostly extremes, so clamping and negative quotients both happen.
    b = (seed >> 28) < 6 ? ((seed >> 20) & 1) * 255 : (uint8_t)(seed >> 24);
  }
  return v;
}

TEST(MosaicGradients, PassesMatchThePlainConvolution) {
  const GradientKernel kernels[2] = {make_curve(1.0), make_curve_d(1.0)};
  // Sides of 1, 2 and 3 are shorter than the seven taps, so one window can clamp at both ends.
  const struct {
    int w, h, bpp;
  } sizes[] = {{1, 9, 1}, {9, 1, 2}, {2, 3, 3}, {5, 6, 4}, {37, 23, 3}, {64, 7, 1}};
  for (const auto &sz : sizes)
    for (int kind = 0; kind < 2; kind++) {
      const std::vector<uint8_t> src = noise((size_t)sz.w * sz.h * sz.bpp, sz.w * 31 + sz.bpp);
      std::vector<uint8_t> col(src.size()), row(src.size());
      gradient_column_pass(src.data(), col.data(), sz.w, sz.h, sz.bpp, kernels[kind], kind == 1);
      gradient_row_pass(src.data(), row.data(), sz.w, sz.h, sz.bpp, kernels[kind], kind == 1);
      EXPECT_EQ(col, reference_pass(src, sz.w, sz.h, sz.bpp, kernels[kind], kind == 1, true))
          << sz.w << "x" << sz.h << "x" << sz.bpp << " kernel " << kind;
      EXPECT_EQ(row, reference_pass(src, sz.w, sz.h, sz.bpp, kernels[kind], kind == 1, false))
          << sz.w << "x" << sz.h << "x" << sz.bpp << " kernel " << kind;
    }
}

// Both derivatives as the filter computes them, reduced to maps.
struct Maps {
  std::vector<uint8_t> h, v, m;
};
Maps maps_of(const std::vector<uint8_t> &src, int w, int h, int bpp) {
  const GradientKernel s = make_curve(1.0), d = make_curve_d(1.0);
  std::vector<uint8_t> a(src.size()), b(src.size());
  Maps m{std::vector<uint8_t>((size_t)w * h), std::vector<uint8_t>((size_t)w * h),
         std::vector<uint8_t>((size_t)w * h)};
  // Horizontal gradient: smooth down the columns, then differentiate along the rows. Each pass
  // truncates to bytes, so swapping the two could change the result.
  gradient_column_pass(src.data(), a.data(), w, h, bpp, s, FALSE);
  gradient_row_pass(a.data(), b.data(), w, h, bpp, d, TRUE);
  find_max_gradient(b.data(), m.h.data(), (gsize)w * h, bpp);
  // Vertical gradient: the smoothing now comes second and keeps the 128 bias, because its taps sum
  // to its divisor. a and b may be overwritten, as m.h is already reduced.
  gradient_column_pass(src.data(), a.data(), w, h, bpp, d, TRUE);
  gradient_row_pass(a.data(), b.data(), w, h, bpp, s, FALSE);
  find_max_gradient(b.data(), m.v.data(), (gsize)w * h, bpp);
  gradient_magnitude(m.h.data(), m.v.data(), m.m.data(), w, h);
  return m;
}

// The filter's maps (computed row by row) against whole-image passes of
// the plain convolution, the largest byte and the magnitude written here.
TEST(MosaicGradients, FilterMapsMatchWholeImagePasses) {
  const GradientKernel s = make_curve(1.0), d = make_curve_d(1.0);
  const struct {
    int w, h, bpp;
  } sizes[] = {{1, 1, 1}, {1, 9, 2}, {9, 1, 3}, {4, 4, 4}, {37, 23, 3}, {16, 40, 1}};
  for (const auto &sz : sizes) {
    const size_t n = (size_t)sz.w * sz.h;
    const std::vector<uint8_t> src = noise(n * sz.bpp, sz.h * 17 + sz.bpp);
    const auto map_of = [&](const GradientKernel &col, bool col_d, const GradientKernel &row,
                            bool row_d) {
      const std::vector<uint8_t> out = reference_pass(
          reference_pass(src, sz.w, sz.h, sz.bpp, col, col_d, true), sz.w, sz.h, sz.bpp, row,
          row_d, false);
      std::vector<uint8_t> map(n);
      for (size_t i = 0; i < n; i++)
        map[i] = *std::max_element(&out[i * sz.bpp], &out[i * sz.bpp] + sz.bpp);
      return map;
    };
    const std::vector<uint8_t> h = map_of(s, false, d, true), v = map_of(d, true, s, false);
    std::vector<uint8_t> m(n);
    for (int y = 0; y < sz.h; y++)
      for (int x = 0; x < sz.w; x++) {
        const size_t i = (size_t)y * sz.w + x;
        const int dh = h[i] - 128, dv = v[i] - 128;
        // dh and dv lie within -127 .. 127, so the root is at most 179 and fits a byte. With a
        // width or height of 1 the whole map is border.
        m[i] = (x == 0 || y == 0 || x == sz.w - 1 || y == sz.h - 1)
                   ? 7
                   : (uint8_t)std::sqrt((double)(dh * dh + dv * dv));
      }
    GradientBuffers g;
    find_gradients(src.data(), sz.w, sz.h, sz.bpp, 1.0, &g, nullptr);
    EXPECT_EQ(g.h_grad, h) << sz.w << "x" << sz.h << "x" << sz.bpp;
    EXPECT_EQ(g.v_grad, v) << sz.w << "x" << sz.h << "x" << sz.bpp;
    EXPECT_EQ(g.m_grad, m) << sz.w << "x" << sz.h << "x" << sz.bpp;
  }
}

TEST(MosaicGradients, UniformSelection) {
  const Maps m = maps_of(std::vector<uint8_t>(8 * 6, 90), 8, 6, 1);
  EXPECT_EQ(m.h, std::vector<uint8_t>(48, 128));
  EXPECT_EQ(m.v, std::vector<uint8_t>(48, 128));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(m.m[y * 8 + x], (x == 0 || y == 0 || x == 7 || y == 5) ? 7 : 0) << x << "," << y;
}

// A step between columns 4 and 5 (or rows) on gray; the mirror step gives
// the same magnitude.
TEST(MosaicGradients, StepsAndTheirMirror) {
  const int n = 10;
  std::vector<uint8_t> vertical(n * n), horizontal(n * n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      vertical[y * n + x] = x >= 5 ? 255 : 0;
      horizontal[y * n + x] = y >= 5 ? 255 : 0;
    }
  const Maps a = maps_of(vertical, n, n, 1), b = maps_of(horizontal, n, n, 1);
  EXPECT_EQ(a.v, std::vector<uint8_t>(n * n, 128));
  EXPECT_EQ(b.h, std::vector<uint8_t>(n * n, 128));
  for (int y = 1; y < n - 1; y++) {
    // At column 4 the taps 154, 69 and 8 fall on 255: 231 x 255 / 462 truncates to 127, giving
    // 255. Column 0 sees only columns 0 .. 3, all black, and stays at 128.
    EXPECT_GT(a.h[y * n + 4], 128 + 100);
    EXPECT_GT(a.m[y * n + 5], 100);
    EXPECT_EQ(a.h[y * n + 0], 128);
    for (int x = 1; x < n - 1; x++) EXPECT_EQ(a.m[y * n + x], b.m[x * n + y]) << x << "," << y;
  }
  // Falling to the right: below 128, and clamped at 0 is impossible here.
  std::vector<uint8_t> falling(vertical);
  for (auto &p : falling) p = 255 - p;
  const Maps c = maps_of(falling, n, n, 1);
  // Now the negative taps meet 255: the quotient is -127, which gives 1.
  EXPECT_LT(c.h[3 * n + 4], 128 - 100);
}

TEST(MosaicGradients, OnePixelWideSelectionHasNoHorizontalGradient) {
  std::vector<uint8_t> column(9);
  for (int y = 0; y < 9; y++) column[y] = (uint8_t)(y * 30);
  const Maps m = maps_of(column, 1, 9, 1);
  // Clamping makes all seven taps read the single column, so the row derivative cancels out.
  EXPECT_EQ(m.h, std::vector<uint8_t>(9, 128));
  EXPECT_EQ(m.m, std::vector<uint8_t>(9, 7));
}

// The map takes the largest byte of the pixel: a flat red channel and an
// edge in blue give the blue channel's value; alpha counts too.
TEST(MosaicGradients, MapTakesTheLargestByte) {
  const uint8_t px[] = {1, 200, 3, 4, 5, 6, 7, 250, 9, 10, 11, 12};
  uint8_t map[3];
  // The third argument counts pixels and the fourth bytes per pixel: the same 12 bytes are read as
  // 3 x 4, 6 x 2 and 12 x 1.
  find_max_gradient(px, map, 3, 4);
  EXPECT_EQ(std::vector<int>(map, map + 3), (std::vector<int>{200, 250, 12}));
  uint8_t pairs[6], one[12];
  find_max_gradient(px, pairs, 6, 2);
  EXPECT_EQ(std::vector<int>(pairs, pairs + 6), (std::vector<int>{200, 4, 6, 250, 10, 12}));
  find_max_gradient(px, one, 12, 1);
  EXPECT_EQ(std::vector<int>(one, one + 12), std::vector<int>(px, px + 12));
  const int n = 8;
  std::vector<uint8_t> rgb(n * n * 3);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      rgb[(y * n + x) * 3 + 0] = 100;
      // The step has to rise: the flat channels give exactly 128, which would win over the smaller
      // values of a falling step.
      rgb[(y * n + x) * 3 + 2] = x >= 4 ? 255 : 0;
    }
  std::vector<uint8_t> blue(n * n);
  for (int i = 0; i < n * n; i++) blue[i] = rgb[i * 3 + 2];
  const Maps m = maps_of(rgb, n, n, 3), mb = maps_of(blue, n, n, 1);
  EXPECT_EQ(m.h, mb.h);
}

TEST(MosaicGradients, ProgressEveryIthLineEndsAtTheTotal) {
  std::vector<double> seen;
  GradientProgress p(300, 200, [&](double f) { seen.push_back(f); });
  EXPECT_EQ(p.max_prog, 1000);
  EXPECT_EQ(p.ith_prog, 3);
  p.steps(1000);
  // Calls come at steps 1, 4, 7 and so on; 1000 = 1 + 333 x 3, so the 334th lands on the total.
  ASSERT_EQ(seen.size(), 334u);
  EXPECT_DOUBLE_EQ(seen[0], 1.0 / 1000);
  EXPECT_DOUBLE_EQ(seen[1], 4.0 / 1000);
  EXPECT_DOUBLE_EQ(seen.back(), 1000.0 / 1000);
  GradientProgress small(10, 10, nullptr);
  EXPECT_EQ(small.ith_prog, 1);
}

}  // namespace

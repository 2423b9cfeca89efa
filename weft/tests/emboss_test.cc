// The row emboss against the plain double formula, and the values record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "emboss.h"
#include "weft_vals.h"

namespace {

// Tests weft_emboss_texels on worked and exhaustive inputs, then weft_emboss_row on whole rows,
// and last the range checks and clamping of WeftVals. formula() is the reference for depths 1 to
// 50, and noise_bytes() supplies repeatable pixels. The row test takes its expected texel straight
// from sdata, so a wrong texture index and a wrong channel result both show up as a byte mismatch.
// No test depends on another, so they can run in any order.
constexpr int N = 128;

// The documented formula in its plainest form: p + t * mult, truncated toward
// zero, then clamped.
int formula(int p, int t, int depth) {
  // A multiple of 0.25 is exact in a double, so truncation is the only loss: p 100, t 9, depth 50
  // gives mult 12.5, sum 212.5, result 212.
  const double mult = depth * 0.25;
  // The cast is defined only while the sum fits an int. Up to depth 50 it stays between -1600 and
  // 1842.5; ExtremeDepths goes beyond that and so clamps before it casts.
  int v = (int)(p + t * mult);
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return v;
}

std::vector<guchar> noise_bytes(size_t n, uint32_t seed) {
  std::vector<guchar> out(n);
  for (auto &b : out) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run and a
    // failure can be repeated.
    seed = seed * 1664525u + 1013904223u;
    b = (guchar)(seed >> 24);
  }
  return out;
}

TEST(Emboss, WorkedValues) {
  struct Case {
    int p, t, depth, expected;
  } cases[] = {
      {128, -75, 4, 53}, {128, 75, 4, 203},  // mult 1.0 on mid-grey: 128 + t
      {2, -11, 1, 0},                        // 2 - 2.75 = -0.75 truncates to 0
      {254, 3, 1, 254},                      // 254.75 truncates to 254
      {3, -1, 3, 2},                         // 2.25
      {3, -5, 3, 0},                         // -0.75
      {100, 0, 50, 100},                     // a zero texel leaves the pixel
      {100, 9, 50, 212},                     // 212.5
      {100, -9, 50, 0},                      // underflow clamps
      {250, 75, 50, 255},                    // overflow clamps
  };
  for (const Case &k : cases) {
    // A one-pixel row reads texel 0 alone; the other 127 stay zero.
    gint8 texels[N] = {};
    texels[0] = (gint8)k.t;
    const guchar src = (guchar)k.p;
    guchar dest = 0;
    weft_emboss_texels(&src, &dest, 1, 1, texels, k.depth);
    EXPECT_EQ(dest, k.expected) << "p " << k.p << " t " << k.t << " depth " << k.depth;
  }
}

// Every pixel value under every texel value at every depth: pixel x of a gray
// row has p = x / 128 and reads texel x % 128.
TEST(Emboss, MatchesTheDoubleFormulaForEveryPixelTexelAndDepth) {
  const int width = 256 * N;
  std::vector<guchar> src(width), dest(width);
  for (int x = 0; x < width; x++) src[x] = (guchar)(x / N);
  for (int depth = 1; depth <= 50; depth++) {
    // Two passes of 128 columns cover all gint8 values: half 0 holds -128 to -1, half 1 holds 0 to
    // 127.
    for (int half = 0; half < 2; half++) {
      gint8 texels[N];
      for (int c = 0; c < N; c++) texels[c] = (gint8)(-128 + half * N + c);
      weft_emboss_texels(src.data(), dest.data(), width, 1, texels, depth);
      for (int x = 0; x < width; x++)
        ASSERT_EQ(dest[x], formula(src[x], texels[x % N], depth))
            << "p " << (int)src[x] << " t " << (int)texels[x % N] << " depth " << depth;
    }
  }
}

// Rows of every pixel layout against the texture read order, restated from the
// index steps of each direction; colour channels share one texel and alpha is
// copied.
TEST(Emboss, RowsOfEveryLayoutAndDirection) {
  // For r 7 and c 2 the indexes are 1021 for direction 1, 263 for 2, 376 for 3 and 898 otherwise,
  // which includes direction 4.
  auto expected_texel = [](int direction, int r, int c) {
    switch (direction) {
      case 1: return sdata[127 + r * 128 - c];
      case 2: return sdata[c * 128 + r];
      case 3: return sdata[127 + c * 128 - r];
      default: return sdata[r * 128 + c];
    }
  };
  for (int bpp = 1; bpp <= 4; bpp++) {
    const bool alpha = bpp == 2 || bpp == 4;
    // 127, 128 and 129 sit on either side of the texture's width, and 300 wraps twice.
    for (int width : {1, 5, 127, 128, 129, 300}) {
      const std::vector<guchar> src = noise_bytes((size_t)width * bpp, bpp * 1000 + width);
      for (int direction : {0, 1, 2, 3, 4}) {
        for (int r : {0, 7, 127}) {
          for (int depth : {1, 4, 13, 50}) {
            // The fill value makes a byte that the call fails to write stand out from the expected
            // one.
            std::vector<guchar> dest((size_t)width * bpp, 0xAB);
            weft_emboss_row(src.data(), dest.data(), width, bpp, r, direction, depth);
            for (int x = 0; x < width; x++) {
              const int t = expected_texel(direction, r, x % 128);
              for (int k = 0; k < bpp; k++) {
                const size_t i = (size_t)x * bpp + k;
                const int want = (alpha && k == bpp - 1) ? src[i] : formula(src[i], t, depth);
                ASSERT_EQ(dest[i], want) << "bpp " << bpp << " width " << width << " direction "
                                         << direction << " r " << r << " depth " << depth
                                         << " x " << x << " channel " << k;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Emboss, InPlaceAndEmptyRows) {
  std::vector<guchar> row = noise_bytes(200 * 3, 9), copy = row;
  std::vector<guchar> out(row.size());
  // The run into a separate buffer is the reference for the in-place run, which overwrites its own
  // source.
  weft_emboss_row(copy.data(), out.data(), 200, 3, 3, 2, 9);
  weft_emboss_row(row.data(), row.data(), 200, 3, 3, 2, 9);
  EXPECT_EQ(row, out);

  std::vector<guchar> untouched(16, 0x5A);
  // A width of zero or less, or a bpp outside 1 to 4, must leave the destination untouched.
  for (auto [width, bpp] : {std::pair{0, 3}, {-4, 3}, {4, 0}, {4, 5}}) {
    weft_emboss_row(copy.data(), untouched.data(), width, bpp, 0, 0, 4);
    EXPECT_EQ(untouched, std::vector<guchar>(16, 0x5A)) << width << " x " << bpp;
  }
}

// Depths beyond the dialog's range still follow the formula (no overflow).
TEST(Emboss, ExtremeDepths) {
  gint8 texels[N];
  for (int c = 0; c < N; c++) texels[c] = (gint8)(c - 64);
  std::vector<guchar> src = noise_bytes(N, 3), dest(N);
  for (gint32 depth : {INT_MIN, -7, 0, 51, 1 << 20, INT_MAX}) {
    weft_emboss_texels(src.data(), dest.data(), N, 1, texels, depth);
    for (int c = 0; c < N; c++) {
      double v = src[c] + texels[c] * (depth * 0.25);
      // At INT_MAX the product reaches about 3.4e10, too large for an int, so the limits are
      // tested on the double and only values between them are cast.
      int want = v <= 0 ? 0 : v >= 255 ? 255 : (int)v;
      ASSERT_EQ(dest[c], want) << "depth " << depth << " c " << c;
    }
  }
}

TEST(WeftVals, NonInteractiveChecks) {
  struct Case {
    gint32 value;
    bool direction_ok, depth_ok;
  } cases[] = {
      {INT_MIN, false, false}, {-1, false, false}, {0, true, false}, {1, true, true},
      {3, true, true},         {4, true, true},    {5, false, true}, {50, false, true},
      {51, false, false},      {INT_MAX, false, false},
  };
  // The accepted ranges are 0 to 4 for direction and 1 to 50 for depth; 0 and 5 each pass one
  // check and fail the other.
  for (const Case &k : cases) {
    EXPECT_EQ(weft_direction_valid(k.value), k.direction_ok) << k.value;
    EXPECT_EQ(weft_depth_valid(k.value), k.depth_ok) << k.value;
  }
}

TEST(WeftVals, ClampsDamagedRecordsOnly) {
  struct Case {
    WeftVals in, out;
  } cases[] = {
      {{0, 4}, {0, 4}},   {{4, 1}, {4, 1}},      {{3, 50}, {3, 50}},
      {{7, 0}, {4, 1}},   {{-3, 1000}, {0, 50}}, {{INT_MIN, INT_MAX}, {0, 50}},
      {{INT_MAX, INT_MIN}, {4, 1}},
  };
  // Each field moves to its own nearest limit: {7, 0} becomes {4, 1}, while values already in
  // range stay as they are.
  for (const Case &k : cases) {
    WeftVals v = k.in;
    weft_clamp_vals(&v);
    EXPECT_EQ(v.direction, k.out.direction) << k.in.direction << "," << k.in.depth;
    EXPECT_EQ(v.depth, k.out.depth) << k.in.direction << "," << k.in.depth;
  }
}

}  // namespace

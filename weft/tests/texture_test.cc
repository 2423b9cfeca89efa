// The generated canvas texture: statistics, weave period, seamless edges, and
// the read order of each light direction.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "canvas_texture.h"

namespace {

constexpr int N = 128;

int texel(int r, int c) { return sdata[r * N + c]; }

// Texel along line `line` at position k: rows (k runs across) or columns.
int along(bool columns, int line, int k) { return columns ? texel(k, line) : texel(line, k); }

TEST(CanvasTexture, RangeMeanAndSpread) {
  double sum = 0, sum_sq = 0;
  for (int i = 0; i < N * N; i++) {
    ASSERT_GE(sdata[i], -75) << "index " << i;
    ASSERT_LE(sdata[i], 75) << "index " << i;
    sum += sdata[i];
    sum_sq += (double)sdata[i] * sdata[i];
  }
  const double mean = sum / (N * N);
  const double sd = std::sqrt(sum_sq / (N * N) - mean * mean);
  EXPECT_NEAR(mean, 0.0, 1.5);
  EXPECT_NEAR(sd, 29.0, 2.0);
}

// The strongest frequency along rows and along columns (summed power over all
// lines) is the thread frequency: a period of about 3 texels.
TEST(CanvasTexture, ThreadsRepeatAboutEveryThreeTexels) {
  for (bool columns : {false, true}) {
    std::vector<double> power(N / 2 + 1, 0.0);
    for (int line = 0; line < N; line++) {
      for (int f = 1; f <= N / 2; f++) {
        double re = 0, im = 0;
        for (int k = 0; k < N; k++) {
          const double a = 2 * std::numbers::pi * f * k / N;
          re += along(columns, line, k) * std::cos(a);
          im += along(columns, line, k) * std::sin(a);
        }
        power[f] += re * re + im * im;
      }
    }
    int peak = 1;
    for (int f = 1; f <= N / 2; f++)
      if (power[f] > power[peak]) peak = f;
    const double period = (double)N / peak;
    EXPECT_GE(period, 2.5) << (columns ? "columns" : "rows");
    EXPECT_LE(period, 3.5) << (columns ? "columns" : "rows");

    // Over/under alternation: the weave repeats after two threads, which
    // shows as the autocorrelation at about 6 texels exceeding that at 3.
    auto autocorr = [&](int lag) {
      double s = 0;
      for (int line = 0; line < N; line++)
        for (int k = 0; k < N; k++) s += along(columns, line, k) * along(columns, line, (k + lag) % N);
      return s;
    };
    EXPECT_GT(autocorr(3), autocorr(2)) << (columns ? "columns" : "rows");
    EXPECT_GT(autocorr(3), autocorr(4)) << (columns ? "columns" : "rows");
  }
}

// Tiling shows no seam: the jump from the last texel of a line to the first is
// no larger than a typical step between neighbours inside the texture.
TEST(CanvasTexture, SeamlessAtTheEdges) {
  for (bool columns : {false, true}) {
    double inner = 0, seam = 0;
    for (int line = 0; line < N; line++) {
      for (int k = 0; k + 1 < N; k++)
        inner += std::abs(along(columns, line, k + 1) - along(columns, line, k));
      seam += std::abs(along(columns, line, 0) - along(columns, line, N - 1));
    }
    inner /= N * (N - 1);
    seam /= N;
    EXPECT_GT(inner, 5.0) << "the texture has relief";
    EXPECT_LE(seam, inner) << (columns ? "columns" : "rows");
  }
}

TEST(CanvasTexture, DirectionsReadTransposedAndMirrored) {
  struct Case {
    int direction;
    int (*expected)(int r, int c);
  };
  const Case cases[] = {
      {0, [](int r, int c) { return texel(r, c); }},
      {1, [](int r, int c) { return texel(r, 127 - c); }},
      {2, [](int r, int c) { return texel(c, r); }},
      {3, [](int r, int c) { return texel(c, 127 - r); }},
      // Any other direction reads like 0.
      {4, [](int r, int c) { return texel(r, c); }},
      {-1, [](int r, int c) { return texel(r, c); }},
      {1000, [](int r, int c) { return texel(r, c); }},
  };
  for (const Case &k : cases) {
    for (int r : {0, 1, 64, 127}) {
      gint8 row[N];
      weft_texture_row(r, k.direction, row);
      for (int c = 0; c < N; c++)
        ASSERT_EQ(row[c], k.expected(r, c)) << "direction " << k.direction << " r " << r << " c " << c;
    }
  }
  // Direction 3, first row: the texels [c][127], index 128 c + 127.
  gint8 row[N];
  weft_texture_row(0, 3, row);
  for (int c = 0; c < N; c++) ASSERT_EQ(row[c], sdata[128 * c + 127]);
}

TEST(CanvasTexture, RowCounterWrapsWithNonNegativeModulo) {
  gint8 a[N], b[N];
  for (int direction = 0; direction < 4; direction++) {
    for (auto [r, same_as] : {std::pair{128, 0}, {300, 44}, {-1, 127}, {-129, 127}}) {
      weft_texture_row(r, direction, a);
      weft_texture_row(same_as, direction, b);
      EXPECT_EQ(std::vector<gint8>(a, a + N), std::vector<gint8>(b, b + N))
          << "direction " << direction << " r " << r;
    }
  }
}

}  // namespace

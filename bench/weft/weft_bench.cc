// The canvas filter's inner loop on a 4096 x 4096 RGB image, against one
// memcpy of the same bytes and against the plain per-channel double formula.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "canvas_texture.h"
#include "emboss.h"
#include "memcpy_baseline.h"

namespace {

constexpr int kWidth = 4096, kHeight = 4096, kBpp = 3;
constexpr size_t kStride = (size_t)kWidth * kBpp;
constexpr size_t kBytes = kStride * kHeight;

// The image is made once, on the first call, and shared by the check in main and the timed loops.
// The fixed seed gives the same bytes in every run, so timings of different runs compare like with
// like.
const std::vector<guchar> &source() {
  static const std::vector<guchar> src = [] {
    std::vector<guchar> v(kBytes);
    uint32_t s = 12345;
    for (auto &b : v) {
      s = s * 1664525u + 1013904223u;
      // The low bits of a generator modulo 2^32 repeat after short periods, so the top byte is the
      // one taken.
      b = (guchar)(s >> 24);
    }
    return v;
  }();
  return src;
}

// The formula as written, direction 0: every channel p + t * mult in double,
// truncated, clamped.
void plain_formula(const guchar *src, guchar *dest, gint32 depth) {
  // Depth 4 gives a multiplier of exactly 1, depth 1 gives 0.25 and depth 50 gives 12.5.
  const double mult = depth * 0.25;
  for (int y = 0; y < kHeight; y++) {
    const int r = y % 128;
    const guchar *s = src + y * kStride;
    guchar *d = dest + y * kStride;
    for (int x = 0, c = 0; x < kWidth; x++) {
      const int t = sdata[r * 128 + c];
      for (int k = 0; k < kBpp; k++) {
        // Truncation is toward zero and comes before the clamp: with s = 10, t = -3 and mult =
        // 0.25 the sum 9.25 becomes 9.
        int v = (int)(s[x * kBpp + k] + t * mult);
        d[x * kBpp + k] = (guchar)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      if (++c == 128) c = 0;
    }
  }
}

// Rows are independent, so each call gets only its row of the texture, which repeats down the
// image.
void inner_loop(const guchar *src, guchar *dest, gint32 direction, gint32 depth) {
  for (int y = 0; y < kHeight; y++)
    weft_emboss_row(src + y * kStride, dest + y * kStride, kWidth, kBpp, y % kWeftTextureSize,
                    direction, depth);
}

void BM_Memcpy(benchmark::State &state) { memcpy_baseline(state, source()); }

void BM_InnerLoop(benchmark::State &state) {
  const std::vector<guchar> &src = source();
  std::vector<guchar> dest(kBytes);
  const auto direction = (gint32)state.range(0);
  for (auto _ : state) {
    inner_loop(src.data(), dest.data(), direction, 4);
    benchmark::DoNotOptimize(dest.data());
    // Together with DoNotOptimize this makes the compiler treat the written pixels as read, so the
    // work cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

// The reference the inner loop's speed is compared with.
void BM_PlainFormula(benchmark::State &state) {
  const std::vector<guchar> &src = source();
  std::vector<guchar> dest(kBytes);
  for (auto _ : state) {
    plain_formula(src.data(), dest.data(), 4);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// The plain formula covers direction 0, so the Arg(0) run is the one to set against it.
BENCHMARK(BM_InnerLoop)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFormula)->Unit(benchmark::kMillisecond)->UseRealTime();

// The timings count only when the inner loop's bytes equal the formula's.
int main(int argc, char **argv) {
  // The depths cover a fractional, a whole and a large multiplier; one differing byte ends the
  // program before anything is timed.
  std::vector<guchar> fast(kBytes), plain(kBytes);
  for (gint32 depth : {1, 4, 50}) {
    inner_loop(source().data(), fast.data(), 0, depth);
    plain_formula(source().data(), plain.data(), depth);
    if (fast != plain) {
      std::fprintf(stderr, "weft_bench: the inner loop differs from the formula at depth %d\n",
                   (int)depth);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

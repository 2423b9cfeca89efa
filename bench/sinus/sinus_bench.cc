// The sine pattern on a 4096 x 4096 RGB drawable, tile by tile as the host
// hands it out, against the same formula in a plain scalar loop. Before any
// timing the two are checked to give the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pattern.h"

namespace {

constexpr int kSize = 4096;
constexpr int kTile = 64;
const guchar kForeground[3] = {0, 0, 0};
const guchar kBackground[3] = {255, 255, 255};

// 0: defaults (tiled: with seed 42 two factors round to 0, so one wave
// varies along x only and one is constant); 1: ideal (each wave varies
// along one axis only); 2: untiled, three full sines per pixel; 3: untiled
// with the sinusoidal curve and an exponent (a fourth sine and a power).
SinusParams params_for(int mode, int size) {
  SinusVals vals = sinus_default_vals;
  if (mode == 1) vals.perturb = 0;
  if (mode >= 2) vals.tiling = 0;
  if (mode == 3) {
    vals.blend_power = 0.8;
    vals.blend = SINUS_BLEND_SINUSOIDAL;
  }
  SinusParams p;
  prepare_coef(&p, vals, FALSE, kForeground, kBackground);
  p.width = p.height = size;
  return p;
}

void tiled(guchar *data, int size, const SinusParams &p) {
  const int rowstride = size * 3;
  for (int ty = 0; ty < size; ty += kTile)
    for (int tx = 0; tx < size; tx += kTile)
      compute_block_3(data + (size_t)ty * rowstride + (size_t)tx * 3, rowstride, tx, ty,
                      std::min(kTile, size - tx), std::min(kTile, size - ty), &p);
}

// The formula pixel by pixel, as written.
void plain(guchar *data, int size, const SinusParams &p) {
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const double X = (double)x / p.width, Y = (double)y / p.height;
      const double s1 = std::sin(p.c11 * X + p.c12 * Y + p.c13);
      const double s2 = std::sin(p.c21 * X + p.c22 * Y + p.c23);
      const double m = std::sin(p.c31 * X + p.c32 * Y + p.c33);
      const double g = s1 * (0.5 + 0.5 * m) + s2 * (0.5 - 0.5 * m);
      double j = std::pow(p.blend_func(p.complex * (0.5 + 0.5 * g)), p.blend_exponent);
      if (!std::isfinite(j)) j = 0;
      guchar *d = data + ((size_t)y * size + x) * 3;
      d[0] = (guchar)(p.color[0] + (int)(j * p.dr));
      d[1] = (guchar)(p.color[1] + (int)(j * p.dg));
      d[2] = (guchar)(p.color[2] + (int)(j * p.db));
    }
}

void BM_Pattern(benchmark::State &state) {
  const SinusParams p = params_for((int)state.range(0), kSize);
  std::vector<guchar> image((size_t)kSize * kSize * 3);
  for (auto _ : state) {
    tiled(image.data(), kSize, p);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      (double)state.iterations() * kSize * kSize,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Pattern)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLoop(benchmark::State &state) {
  const SinusParams p = params_for((int)state.range(0), kSize);
  std::vector<guchar> image((size_t)kSize * kSize * 3);
  for (auto _ : state) {
    plain(image.data(), kSize, p);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      (double)state.iterations() * kSize * kSize,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLoop)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

bool same_bytes() {
  const int size = 700;  // not a multiple of the tile size
  for (int mode = 0; mode <= 3; mode++) {
    const SinusParams p = params_for(mode, size);
    std::vector<guchar> a((size_t)size * size * 3), b(a.size());
    tiled(a.data(), size, p);
    plain(b.data(), size, p);
    if (a != b) {
      std::fprintf(stderr, "sinus_bench: mode %d: tiled and plain bytes differ\n", mode);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!same_bytes()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

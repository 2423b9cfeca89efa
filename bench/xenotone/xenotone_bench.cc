// The colour maps' inner loops against one memcpy of the same bytes:
// Xenotone's channel tables and Xenotone2's RGB model on a 4096 x 4096 RGB
// image; Xenotone2's HSL model per pixel on a photograph (a fresh mapper for
// each run, so nothing is remembered between runs) and on noise, and the
// plain per-pixel transform it replaces. Every fast loop is checked against
// the plain transform's bytes before it is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colormap.h"
#include "colormap2.h"
#include "kelo_testing.h"
#include "memcpy_baseline.h"

namespace {

constexpr int kWidth = 4096, kHeight = 4096;
constexpr size_t kStride = (size_t)kWidth * 3;
constexpr size_t kBytes = kStride * kHeight;

const std::vector<guchar> &noise() {
  static const std::vector<guchar> src = [] {
    std::vector<guchar> v(kBytes);
    uint32_t s = 12345;
    for (auto &b : v) {
      s = s * 1664525u + 1013904223u;
      b = (guchar)(s >> 24);
    }
    return v;
  }();
  return src;
}

const kelo_testing::Pixels &photo() {
  static const kelo_testing::Pixels p = kelo_testing::read_image(XENOTONE_BENCH_PHOTO);
  return p;
}

Xenotone2Values hsl_values() {
  Xenotone2Values v;
  v.colormodel = XENOTONE2_HSL_MODEL;
  v.redfrequency = 1.5, v.redangle = 30;
  return v;
}

void fail(const char *what) {
  std::fprintf(stderr, "xenotone_bench: %s differs from the plain transform\n", what);
  std::exit(1);
}

template <typename Values>
void check(const char *what, const guchar *src, const guchar *fast, size_t pixels,
           const Values &v) {
  for (size_t i = 0; i < pixels; i++) {
    gint16 r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
    transform(&r, &g, &b, v);
    if (fast[3 * i] != (guchar)r || fast[3 * i + 1] != (guchar)g || fast[3 * i + 2] != (guchar)b)
      fail(what);
  }
}

void BM_Memcpy(benchmark::State &state) { memcpy_baseline(state, noise()); }

void BM_XenotoneRows(benchmark::State &state) {
  const std::vector<guchar> &src = noise();
  std::vector<guchar> dest(kBytes);
  XenotoneValues v;
  ChannelTables t = xenotone_tables(v);
  xenotone_render_row(src.data(), dest.data(), (gsize)kWidth * kHeight, 3, t);
  check("Xenotone's tables", src.data(), dest.data(), (size_t)kWidth * kHeight, v);
  for (auto _ : state) {
    t = xenotone_tables(v);
    for (int y = 0; y < kHeight; y++)
      xenotone_render_row(src.data() + y * kStride, dest.data() + y * kStride, kWidth, 3, t);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

void BM_Xenotone2Rgb(benchmark::State &state) {
  const std::vector<guchar> &src = noise();
  std::vector<guchar> dest(kBytes);
  Xenotone2Values v;
  v.greenangle = 90, v.bluefrequency = 3;
  Xenotone2Mapper(v).render_row(src.data(), dest.data(), (gsize)kWidth * kHeight, 3);
  check("Xenotone2's RGB tables", src.data(), dest.data(), (size_t)kWidth * kHeight, v);
  for (auto _ : state) {
    Xenotone2Mapper mapper(v);
    for (int y = 0; y < kHeight; y++)
      mapper.render_row(src.data() + y * kStride, dest.data() + y * kStride, kWidth, 3);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

// Per pixel on the photograph (state.range(0) == 0) or on noise (1), with
// a new mapper (empty cache) for every run.
void BM_Xenotone2Hsl(benchmark::State &state) {
  const bool on_photo = state.range(0) == 0;
  const guchar *src = on_photo ? photo().data.data() : noise().data();
  const int width = on_photo ? photo().width : kWidth;
  const int height = on_photo ? photo().height : kHeight;
  const size_t stride = (size_t)width * 3;
  std::vector<guchar> dest(stride * height);
  Xenotone2Values v = hsl_values();
  Xenotone2Mapper(v).render_row(src, dest.data(), (gsize)width * height, 3);
  check("Xenotone2's HSL path", src, dest.data(), (size_t)width * height, v);
  for (auto _ : state) {
    Xenotone2Mapper mapper(v);
    for (int y = 0; y < height; y++)
      mapper.render_row(src + y * stride, dest.data() + y * stride, width, 3);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

// The plain per-pixel transform on the photograph: what the HSL path speeds up.
void BM_Xenotone2HslPlain(benchmark::State &state) {
  const kelo_testing::Pixels &p = photo();
  std::vector<guchar> dest(p.data.size());
  Xenotone2Values v = hsl_values();
  for (auto _ : state) {
    for (size_t i = 0; i < dest.size(); i += 3) {
      gint16 r = p.data[i], g = p.data[i + 1], b = p.data[i + 2];
      transform(&r, &g, &b, v);
      dest[i] = (guchar)r, dest[i + 1] = (guchar)g, dest[i + 2] = (guchar)b;
    }
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XenotoneRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xenotone2Rgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xenotone2Hsl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xenotone2HslPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// The frame's row filter on a 4096 x 4096 RGB drawable, served by a host in
// this process: strips of whole tile rows (shadow tiles written through the
// memory's descriptor, drawable tiles read through it) against the plain
// loop a row at a time through the mappings, with the same inverting mapper,
// the same finishing sequence and identical merged bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"

// The frame's entry names the plug-in's info; nothing here enters it.
KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr int kWidth = 4096, kHeight = 4096;

const kelo_testing::Pixels &source() {
  static const kelo_testing::Pixels p = kelo_testing::make_pixels(KELO_RGB_IMAGE, kWidth, kHeight, 9);
  return p;
}

void invert(const guchar *src, guchar *dest, gint width, guint bpp, gint) {
  for (gsize i = 0; i < gsize(width) * bpp; i++) dest[i] = guchar(255 - src[i]);
}

// One row read, mapped and written at a time, as a row filter is written
// plainly: every write meets tiles in part, so each shadow tile is filled
// from the drawable through the mapping before its rows are copied in.
void rows_one_at_a_time(KeloDrawable *drawable) {
  std::vector<guchar> src(size_t(kWidth) * 3), dest(src.size());
  KeloPixelRgn src_rgn, dest_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, 0, 0, kWidth, kHeight, FALSE, FALSE);
  kelo_pixel_rgn_init(&dest_rgn, drawable, 0, 0, kWidth, kHeight, TRUE, TRUE);
  for (gint y = 0; y < kHeight; y++) {
    kelo_pixel_rgn_get_row(&src_rgn, src.data(), 0, y, kWidth);
    invert(src.data(), dest.data(), kWidth, 3, y);
    kelo_pixel_rgn_set_row(&dest_rgn, dest.data(), 0, y, kWidth);
    kelo_frame_row_progress(y, 0, kHeight, 8);
  }
  kelo_frame_finish(drawable, 0, 0, kWidth, kHeight);
}

void strips(KeloDrawable *drawable) { kelo_frame_filter_rows(drawable, 8, invert); }

// A fresh host and drawable for the filter (its shadow's pages are fresh
// too); `timed` brackets the filter alone. Returns the merged pixels.
template <typename Timed>
std::vector<uint8_t> filter_once(void (*filter)(KeloDrawable *), Timed timed) {
  kelo_testing::InProcessHost host;
  const int32_t id = host.add_image(source());
  host.attach();
  KeloDrawable *drawable = kelo_drawable_get(id);
  timed([&] { filter(drawable); });
  kelo_drawable_detach(drawable);
  host.detach();
  return host.pixels(id).data;
}

void BM_FilterRows(benchmark::State &state, void (*filter)(KeloDrawable *)) {
  for (auto _ : state) {
    state.PauseTiming();
    filter_once(filter, [&](auto run) {
      state.ResumeTiming();
      run();
      state.PauseTiming();
    });
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source().data.size()));
}

BENCHMARK_CAPTURE(BM_FilterRows, Strips, strips)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterRows, RowAtATime, rows_one_at_a_time)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Both loops must merge the same bytes, the inverted image.
  auto untimed = [](auto run) { run(); };
  std::vector<uint8_t> a = filter_once(strips, untimed), b = filter_once(rows_one_at_a_time, untimed);
  std::vector<uint8_t> want = source().data;
  for (auto &v : want) v = uint8_t(255 - v);
  if (a != want || b != want) {
    std::fprintf(stderr, "libkelo_bench: the strip and row loops merged different bytes\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

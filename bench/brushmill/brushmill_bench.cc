// Brushmill's inner loops against their plain transcriptions (brush
// preparation, stroke compositing), where the time of a painting goes
// (brushes, maps, strokes), and whole paintings of 1024 x 1024 pictures.
// Before any timing each fast path is checked to give the plain bytes.
//
// Settings: 0 the defaults (4 directions, 1 size), 1 8 directions x 4 sizes.
// `brushmill_bench --store-record N FILE` writes settings N as the last
// values into the store FILE (for end-to-end runs) and exits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brush.h"
#include "files/last_values.h"
#include "repaint.h"
#include "stroke.h"
#include "tests/reference.h"

namespace {

using brushmill_reference::plain_applybrush;
using brushmill_reference::plain_brushes;

// Side of the synthetic picture, and the bound from which make_strokes draws its stroke positions.
constexpr int kSize = 1024;

// Starts from a copy of defaultpcvals, so the global defaults stay untouched; a number other than
// 1 gives the defaults with run set.
brushmill_vals_t settings(int which) {
  brushmill_vals_t v = defaultpcvals;
  if (which == 1) {
    v.orientnum = 8;
    v.orientlast = 360;
    v.sizenum = 4;
    v.sizefirst = 8;
    v.sizelast = 24;
    v.sizetype = RULE_RADIUS;
  }
  v.run = 1;
  return v;
}

ppm_image default_brush() {
  ppm_image b;
  loadppm(BRUSHMILL_DEFAULT_BRUSH, &b);
  return b;
}

// The picture: BRUSHMILL_BENCH_IMAGE (a PPM) when set, else a smooth
// synthetic one.
ppm_image picture() {
  ppm_image p;
  if (const char *file = std::getenv("BRUSHMILL_BENCH_IMAGE")) {
    loadppm(file, &p);
    return p;
  }
  newppm(&p, kSize, kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      guchar *k = ppm_pixel(&p, x, y);
      // The sine term swings by at most 120 around 128, so the value stays within 8 to 248 and the
      // cast cannot wrap.
      k[0] = (guchar)(128 + 120 * std::sin(x * 0.013 + y * 0.004));
      k[1] = (guchar)(128 + 120 * std::sin(y * 0.017 - x * 0.006));
      k[2] = (guchar)((x ^ y) & 255);
    }
  return p;
}

// The sizes are compared first, so memcmp runs only when one byte count holds for both images.
bool same(const ppm_image &a, const ppm_image &b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, ppm_bytes(a.width, a.height)) == 0;
}

// ---- fixtures ----------------------------------------------------------

struct Strokes {
  brushmill_vals_t vals;
  brush_set set;
  // Parallel arrays: entry i of each belongs to stroke i. A value in ks indexes both set.brushes
  // and set.shadows; a colour is packed as 0xRRGGBB.
  std::vector<int> xs, ys, ks, colors;
};

// A painting's worth of strokes on a 1024 x 1024 canvas: positions, brush
// indices and colours drawn once.
void make_strokes(int which, Strokes *s) {
  s->vals = settings(which);
  // Has to be set before prepare_brushes, which is handed these settings to build the set.
  s->vals.generaldropshadow = which;  // the second set also lays shadows
  ppm_image brush = default_brush();
  prepare_brushes(&s->vals, &brush, &s->set);
  killppm(&brush);
  // The number of largest brushes that cover the canvas once, times 20 layers. With a largest
  // brush of 32 x 32 this is 1048576 / 1024 * 20 = 20480 strokes.
  const int n = (kSize * kSize) / (s->set.maxw * s->set.maxh) * 20;
  // Seeded after the brushes are prepared, so the strokes do not depend on random numbers drawn
  // before, and the fast and plain runs get the same list.
  g_random_set_seed(7);
  for (int i = 0; i < n; i++) {
    // The upper end is exclusive: with maxw 32 the greatest x is 991.
    s->xs.push_back(g_random_int_range(0, kSize - s->set.maxw));
    s->ys.push_back(g_random_int_range(0, kSize - s->set.maxh));
    s->ks.push_back(g_random_int_range(0, (int)s->set.brushes.size()));
    s->colors.push_back(g_random_int_range(0, 1 << 24));
  }
}

// Lays the strokes in list order, since later ones may cover earlier ones. The tables are built on
// the plain path too, though only applybrush_with uses them, so both timings carry that cost.
void lay(const Strokes &s, ppm_image *canvas, bool plain) {
  stroke_tables *t = g_new(stroke_tables, 1);
  stroke_tables_init(t, &s.vals);
  for (size_t i = 0; i < s.xs.size(); i++) {
    const ppm_image *b = &s.set.brushes[s.ks[i]];
    const ppm_image *sh = s.set.shadows.empty() ? nullptr : &s.set.shadows[s.ks[i]];
    // Unpacked below into red, green and blue: 0x123456 gives 18, 52 and 86. Red needs no mask
    // because the colours are below 1 << 24.
    const int c = s.colors[i];
    if (plain)
      plain_applybrush(s.vals, b, sh, canvas, nullptr, s.xs[i], s.ys[i], c >> 16, (c >> 8) & 255, c & 255);
    else
      applybrush_with(t, b, sh, canvas, nullptr, s.xs[i], s.ys[i], c >> 16, (c >> 8) & 255, c & 255);
  }
  g_free(t);
}

// The fast paths give the plain bytes, or the program stops.
void check_identical() {
  ppm_image brush = default_brush();
  for (int which : {0, 1}) {
    brushmill_vals_t v = settings(which);
    // Shadows are switched on for both settings here, because the loop below compares
    // set.shadows[k] for each brush. The strokes further down use make_strokes' own choice, so
    // compositing is compared without shadows for 0 and with them for 1.
    v.generaldropshadow = 1;
    brush_set set;
    prepare_brushes(&v, &brush, &set);
    std::vector<ppm_image> plain, shadows;
    plain_brushes(v, &brush, &plain, &shadows);
    for (size_t k = 0; k < plain.size(); k++)
      if (!same(set.brushes[k], plain[k]) || !same(set.shadows[k], shadows[k])) {
        std::fprintf(stderr, "brush preparation %d differs from the plain steps at %zu\n", which, k);
        std::exit(1);
      }
    for (auto *list : {&plain, &shadows})
      for (ppm_image &p : *list) killppm(&p);
    Strokes s;
    make_strokes(which, &s);
    ppm_image a = picture(), b;
    // Copied before any stroke is laid, so both paths start from the same pixels.
    copyppm(&a, &b);
    lay(s, &a, false);
    lay(s, &b, true);
    if (!same(a, b)) {
      std::fprintf(stderr, "stroke compositing %d differs from the plain formula\n", which);
      std::exit(1);
    }
    killppm(&a);
    killppm(&b);
  }
  killppm(&brush);
}

guint32 seed_1(void) { return 1; }

// ---- benchmarks --------------------------------------------------------

void BM_BrushPrep(benchmark::State &state) {
  ppm_image brush = default_brush();
  const brushmill_vals_t v = settings((int)state.range(0));
  for (auto _ : state) {
    // Declared inside the loop so that each iteration fills an empty set; its destruction is timed
    // as well.
    brush_set set;
    prepare_brushes(&v, &brush, &set);
    benchmark::DoNotOptimize(set.brushes.data());
  }
  killppm(&brush);
}
BENCHMARK(BM_BrushPrep)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrushPrepPlain(benchmark::State &state) {
  ppm_image brush = default_brush();
  const brushmill_vals_t v = settings((int)state.range(0));
  for (auto _ : state) {
    std::vector<ppm_image> plain, shadows;
    plain_brushes(v, &brush, &plain, &shadows);
    benchmark::DoNotOptimize(plain.data());
    for (ppm_image &p : plain) killppm(&p);
  }
  killppm(&brush);
}
BENCHMARK(BM_BrushPrepPlain)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void strokes_bench(benchmark::State &state, bool plain) {
  Strokes s;
  make_strokes((int)state.range(0), &s);
  ppm_image canvas = picture(), work;
  for (auto _ : state) {
    // Strokes are laid in place, so each iteration needs a fresh canvas; the copy is kept out of
    // the time.
    state.PauseTiming();
    copyppm(&canvas, &work);
    state.ResumeTiming();
    lay(s, &work, plain);
    benchmark::DoNotOptimize(work.pixels);
  }
  killppm(&canvas);
  killppm(&work);
}
void BM_Strokes(benchmark::State &state) { strokes_bench(state, false); }
void BM_StrokesPlain(benchmark::State &state) { strokes_bench(state, true); }
BENCHMARK(BM_Strokes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokesPlain)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Maps of a padded 1024 x 1024 working image: value, radius, flowing, manual.
void BM_Map(benchmark::State &state) {
  // Indexed by the benchmark argument, so the order here fixes what 0 to 3 mean in the results.
  const int rules[] = {RULE_VALUE, RULE_RADIUS, RULE_FLOWING, RULE_MANUAL};
  const int rule = rules[state.range(0)];
  ppm_image work = picture(), map;
  // Pads 30 pixels on each side, 1084 x 1084 for the synthetic picture; the same four margins'
  // width is passed on to make_rule_map.
  edgepad(&work, 30, 30, 30, 30);
  const brushmill_vals_t v = settings(0);
  g_random_set_seed(3);
  for (auto _ : state) {
    make_rule_map(rule, 0, &work, 30, 30, &v, &map);
    benchmark::DoNotOptimize(map.pixels);
  }
  killppm(&work);
  killppm(&map);
}
BENCHMARK(BM_Map)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole painting of the picture, as `kelo run --last-values` paints it.
void BM_Repaint(benchmark::State &state) {
  ppm_image src = picture(), work;
  // repaint gets only the image as an argument here; brush, settings and seed hook are handed over
  // through globals, which must be set before the loop.
  brushppm = default_brush();
  brushfile = 0;
  repaint_seed_hook = seed_1;
  for (auto _ : state) {
    state.PauseTiming();
    copyppm(&src, &work);
    // Set anew for each painting, so that no iteration depends on what an earlier one left in the
    // global settings.
    pcvals = settings((int)state.range(0));
    state.ResumeTiming();
    repaint(&work, nullptr);
    benchmark::DoNotOptimize(work.pixels);
  }
  killppm(&src);
  killppm(&work);
  killppm(&brushppm);
}
BENCHMARK(BM_Repaint)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns the process exit status: 0 when the record was saved, 1 when loading or saving failed.
int store_record(int which, const char *path) {
  kelo::host::LastValuesStore store;
  std::string error;
  // Loaded before the one key is set, so that saving writes back the other records as well.
  if (!store.load(path, error)) return 1;
  const brushmill_vals_t v = settings(which);
  // The record is the raw bytes of the struct, so it only suits a reader built with the same
  // layout of brushmill_vals_t.
  const uint8_t *p = (const uint8_t *)&v;
  store.set(BRUSHMILL_DATA_KEY, std::vector<uint8_t>(p, p + sizeof v));
  return store.save(path, error) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // Handled before the checks and the benchmark library see the arguments. atoi turns text that is
  // not a number into 0, the defaults.
  if (argc == 4 && std::strcmp(argv[1], "--store-record") == 0)
    return store_record(std::atoi(argv[2]), argv[3]);
  check_identical();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

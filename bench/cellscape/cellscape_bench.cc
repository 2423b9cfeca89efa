// The lattice on a 2048-cell row with diffusion distance 5 on all three
// channels: its step against the plain transcription (CML_next_value cell
// by cell), and a whole 2048 x 2048 RGB render at zoom 1 into memory. Before
// any timing the two steps are checked to leave the same doubles and the
// generator in the same state after a full picture's worth of steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "lattice.h"

namespace {

constexpr int kSize = 2048;

Cellscape_vals bench_vals() {
  Cellscape_vals v = cellscape_default_vals;
  v.hue.diffusion_dist = v.sat.diffusion_dist = v.val.diffusion_dist = 5;
  v.initial_value = 8;
  v.seed = 2026;
  return v;
}

void set_up(const Cellscape_vals &v, CmlLattice *l) {
  l->resize(kSize);
  srand((unsigned)v.seed);
  cml_set_up_cells(&v, l);
}

// The step as written: each channel's next row cell by cell, then the swap.
void plain_step(const Cellscape_vals &v, CmlLattice *l) {
  const int n = l->size;
  for (int i = 0; i < n; i++) l->nh[i] = CML_next_value(l->h, i, n, l->s[i], l->v[i], &v.hue, l->haux[i]);
  for (int i = 0; i < n; i++) l->ns[i] = CML_next_value(l->s, i, n, l->v[i], l->h[i], &v.sat, l->saux[i]);
  for (int i = 0; i < n; i++) l->nv[i] = CML_next_value(l->v, i, n, l->h[i], l->s[i], &v.val, l->vaux[i]);
  std::swap(l->h, l->nh);
  std::swap(l->s, l->ns);
  std::swap(l->v, l->nv);
}

bool same_doubles(const gdouble *a, const gdouble *b) {
  return std::memcmp(a, b, sizeof(gdouble) * kSize) == 0;
}

// Both steps over kSize steps from the same start: same rows, same next draw.
bool steps_agree() {
  const Cellscape_vals v = bench_vals();
  CmlLattice fast, plain;
  set_up(v, &fast);
  for (int t = 0; t < kSize; t++) CML_compute_next_step(&v, &fast);
  const int fast_next = rand();
  set_up(v, &plain);
  for (int t = 0; t < kSize; t++) plain_step(v, &plain);
  const int plain_next = rand();
  return fast_next == plain_next && same_doubles(fast.h, plain.h) &&
         same_doubles(fast.s, plain.s) && same_doubles(fast.v, plain.v);
}

void report_per_cell_step(benchmark::State &state) {
  state.counters["ns_per_cell_step"] = benchmark::Counter(
      (double)state.iterations() * kSize * kSize,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// kSize steps, one render's worth, of each step.
void BM_LatticeStep(benchmark::State &state) {
  const Cellscape_vals v = bench_vals();
  CmlLattice l;
  for (auto _ : state) {
    set_up(v, &l);
    for (int t = 0; t < kSize; t++) CML_compute_next_step(&v, &l);
    benchmark::DoNotOptimize(l.h);
  }
  report_per_cell_step(state);
}
BENCHMARK(BM_LatticeStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainStep(benchmark::State &state) {
  const Cellscape_vals v = bench_vals();
  CmlLattice l;
  for (auto _ : state) {
    set_up(v, &l);
    for (int t = 0; t < kSize; t++) plain_step(v, &l);
    benchmark::DoNotOptimize(l.h);
  }
  report_per_cell_step(state);
}
BENCHMARK(BM_PlainStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole picture into memory, as the plug-in draws it for a 2048 x 2048
// RGB selection at zoom 1.
void BM_Render(benchmark::State &state) {
  std::vector<guchar> image((size_t)kSize * kSize * 3);
  CmlLattice l;
  CmlCanvas canvas;
  canvas.width = canvas.height = kSize;
  canvas.read_rows = [](guchar *, gint, gint) {};
  canvas.write_rows = [&image](const guchar *buf, gint y, gint rows) {
    std::memcpy(&image[(size_t)y * kSize * 3], buf, (size_t)rows * kSize * 3);
  };
  for (auto _ : state) {
    Cellscape_vals v = bench_vals();
    cml_render(&v, &l, canvas);
    benchmark::DoNotOptimize(image.data());
  }
  report_per_cell_step(state);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (!steps_agree()) {
    std::fprintf(stderr, "cellscape_bench: the lattice step and the plain step differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

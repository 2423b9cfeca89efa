// The chaos game and the renderer against their plain transcriptions (every
// draw a call of g_random_int_range, every variation tested in turn, the
// filter tap by tap). Before any timing the samples and the bytes are
// checked to be identical.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/last_values.h"
#include "libifs.h"
#include "random.h"
#include "rect.h"
#include "reference.h"

namespace {

constexpr int kSamples = 10000;
constexpr int kFuse = 15;

// 0: the first-run flame (tables choose); 1..7: pure variation 0..6; 8:
// the xforms of 1 with all seven variations at weight 1/7 each.
constexpr int kMixed = 8;
control_point flame_for(int kind) {
  control_point cp;
  std::memset(&cp, 0, sizeof cp);
  flame_random_set_seed(2026);
  random_control_point(&cp, kind == kMixed ? 0 : kind - 1);
  if (kind == kMixed)
    for (xform &x : cp.xform)
      for (double &w : x.var) w = 1.0 / 7.0;
  cp.spatial_oversample = 2, cp.nbatches = 1, cp.white_level = 200;
  cp.pixels_per_unit = 100.0, cp.gamma = 2.0, cp.contrast = 1.0, cp.brightness = 1.0;
  cp.spatial_filter_radius = 0.75, cp.sample_density = 5.0;
  return cp;
}

// One round: four sub-batches as the renderer runs them, each three draws
// for its start and then the chaos game.
struct Round {
  std::vector<double> data = std::vector<double>(4 * 3 * kSamples);
  double (*sets[4])[3];
  Round() {
    for (int k = 0; k < 4; k++) sets[k] = (double(*)[3])(data.data() + (size_t)k * 3 * kSamples);
  }
  void fast(const control_point &cp) { iterate_sub_batches(&cp, 4, kSamples, kFuse, sets); }
  void plain(const control_point &cp) {
    for (int k = 0; k < 4; k++) {
      sets[k][0][0] = flame_reference::uniform11();
      sets[k][0][1] = flame_reference::uniform11();
      sets[k][0][2] = flame_reference::uniform01();
      flame_reference::iterate(cp, kSamples, kFuse, sets[k]);
    }
  }
};

std::vector<double> samples(const control_point &cp, bool plain) {
  Round r;
  std::vector<double> all;
  if (plain)
    g_random_set_seed(5);
  else
    flame_random_set_seed(5);
  for (int i = 0; i < 3; i++) {
    plain ? r.plain(cp) : r.fast(cp);
    all.insert(all.end(), r.data.begin(), r.data.end());
  }
  return all;
}

void BM_Chaos(benchmark::State &state) {
  const control_point cp = flame_for((int)state.range(0));
  Round r;
  flame_random_set_seed(5);
  for (auto _ : state) {
    r.fast(cp);
    benchmark::DoNotOptimize(r.data.data());
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 4 * (kSamples + kFuse));
}

void BM_ChaosPlain(benchmark::State &state) {
  const control_point cp = flame_for((int)state.range(0));
  Round r;
  g_random_set_seed(5);
  for (auto _ : state) {
    r.plain(cp);
    benchmark::DoNotOptimize(r.data.data());
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 4 * (kSamples + kFuse));
}

constexpr int kSide = 1024;

std::vector<unsigned char> render(bool plain) {
  control_point cp = flame_for(0);
  cp.width = cp.height = kSide;
  std::vector<unsigned char> out((size_t)kSide * kSide * 4);
  if (plain) {
    g_random_set_seed(11);
    flame_reference::render(cp, out.data(), kSide, 0, 4);
  } else {
    frame_spec spec = {0.0, &cp, 1, 0.0};
    flame_random_set_seed(11);
    render_rectangle(&spec, out.data(), kSide, 0, 4, nullptr);
  }
  return out;
}

void BM_Render(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(render(false).data());
}

// The same render with its stage times as counters (run on its own: the
// csv output wants the same counters in every entry).
void BM_RenderStages(benchmark::State &state) {
  render_times sum = {0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(render(false).data());
    const render_times *t = render_last_times();
    sum.chaos += t->chaos, sum.compress += t->compress, sum.output += t->output;
  }
  const double n = (double)state.iterations();
  state.counters["chaos_ms"] = sum.chaos * 1e3 / n;
  state.counters["compress_ms"] = sum.compress * 1e3 / n;
  state.counters["output_ms"] = sum.output * 1e3 / n;
}

// The driver's record in the last-values store under home: three int32
// fields, padding, the control point.
constexpr size_t kRecordHeader = 16;
std::optional<std::vector<uint8_t>> stored_record(const char *home,
                                                  kelo::host::LastValuesStore &store) {
  std::string error;
  if (home == nullptr || !store.load(std::string(home) + "/last-values", error)) return {};
  std::optional<std::vector<uint8_t>> record = store.get("plug_in_flame");
  if (!record || record->size() != kRecordHeader + sizeof(control_point)) return {};
  return record;
}

// Puts the flame of BM_Render into the record a first `kelo run` stored
// under home, so that the runs through kelo render the same flame as the
// stage figures. False when there is no such record.
bool store_bench_flame(const char *home) {
  kelo::host::LastValuesStore store;
  std::optional<std::vector<uint8_t>> record = stored_record(home, store);
  if (!record) return false;
  control_point cp = flame_for(0);
  cp.width = cp.height = kSide;
  std::memcpy(record->data() + kRecordHeader, &cp, sizeof cp);
  store.set("plug_in_flame", *record);
  std::string error;
  return store.save(std::string(home) + "/last-values", error);
}

// The flame that a `kelo run plug_in_flame --last-values` stored under
// FLAME_BENCH_HOME, rendered alone at its drawable's size, as doit does.
void BM_RenderStored(benchmark::State &state) {
  kelo::host::LastValuesStore store;
  const std::optional<std::vector<uint8_t>> record = stored_record(getenv("FLAME_BENCH_HOME"), store);
  if (!record) {
    state.SkipWithError("no stored flame under FLAME_BENCH_HOME");
    return;
  }
  control_point cp;
  std::memcpy(&cp, record->data() + kRecordHeader, sizeof cp);
  std::vector<unsigned char> out((size_t)cp.width * cp.height * 4);
  for (auto _ : state) {
    frame_spec spec = {0.0, &cp, 1, 0.0};
    render_rectangle(&spec, out.data(), cp.width, 0, 4, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_RenderPlain(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(render(true).data());
}

bool check() {
  bool ok = true;
  for (int kind = 0; kind <= kMixed; kind++)
    if (samples(flame_for(kind), false) != samples(flame_for(kind), true)) {
      fprintf(stderr, "flame_bench: chaos samples differ for flame %d\n", kind);
      ok = false;
    }
  if (render(false) != render(true)) {
    fprintf(stderr, "flame_bench: render bytes differ\n");
    ok = false;
  }
  return ok;
}

}  // namespace

BENCHMARK(BM_Chaos)->DenseRange(0, kMixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChaosPlain)->DenseRange(0, kMixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char **argv) {
  if (const char *home = getenv("FLAME_BENCH_STORE_HOME")) {
    if (store_bench_flame(home)) return 0;
    fprintf(stderr, "flame_bench: no stored flame under %s\n", home);
    return 1;
  }
  if (!check()) return 1;
  // Entries of their own runs (see run-bench).
  if (getenv("FLAME_BENCH_STAGES") != nullptr)
    benchmark::RegisterBenchmark("BM_RenderStages", BM_RenderStages)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  if (getenv("FLAME_BENCH_HOME") != nullptr)
    benchmark::RegisterBenchmark("BM_RenderStored", BM_RenderStored)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// The yardstick the inner-loop benchmarks are measured against: one memcpy
// of the same bytes per iteration.
#ifndef KELO_BENCH_MEMCPY_BASELINE_H
#define KELO_BENCH_MEMCPY_BASELINE_H

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

inline void memcpy_baseline(benchmark::State &state, const std::vector<unsigned char> &src) {
  std::vector<unsigned char> dest(src.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
}

#endif

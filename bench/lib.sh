# Shared by every bench/*/run-bench: sourced after `set -euo pipefail`.
#   bench_setup NAME BUILD_DIR   checks the built programs, makes $work and a
#                                KELO_HOME in it, runs bench/NAME/NAME_bench
#                                into a csv ($runs repetitions, plus the
#                                arguments in the array bench_args if set),
#                                sets $kelo
#   bench_ms ENTRY               median real time in ms of a benchmark entry
#   median_ms COMMAND...         median wall time in ms of a command over $runs runs
#   ratio A B, per_pixel MS N    figures as the scripts print them
#   ppm FILE W H SOURCE          a binary PPM of W x H pixels read from SOURCE
#   have_imagemagick             the real ImageMagick convert (a stand-in lacks its version line)

bench_setup() {
  bench_name=$1
  local build=$2
  kelo=$build/bin/kelo
  local bench=$build/bench/$bench_name/${bench_name}_bench
  for f in "$kelo" "$bench"; do
    [ -x "$f" ] || { echo "$bench_name: $f is missing (build with -DKELO_BENCH=ON)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export KELO_HOME=$work/home
  mkdir -p "$KELO_HOME"
  bench_csv=$work/bench.csv
  # Medians need at least two repetitions.
  local repetitions=$((runs < 3 ? 3 : runs))
  "$bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv ${bench_args[@]+"${bench_args[@]}"} >"$bench_csv" 2>"$work/bench.err" ||
    { cat "$work/bench.err" >&2; exit 1; }
}

bench_ms() { csv_ms "$bench_csv" "$1/real_time_median"; }

# csv_ms CSV NAME: the real time in ms of the row NAME of a benchmark csv.
csv_ms() {
  local ms
  ms=$(awk -F, -v name="\"$2\"" '$1 == name {
    t = $3; u = $5; gsub(/"/, "", u)
    if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
    printf "%.3f", t }' "$1")
  [ -n "$ms" ] || { echo "${bench_name:-bench}: no benchmark entry ${2%/real_time*}" >&2; exit 1; }
  echo "$ms"
}

median_ms() {
  local times=()
  for ((i = 0; i < runs; i++)); do times+=("$(once_ms "$@")") || return 1; done
  median_of "${times[@]}"
}

# once_ms COMMAND...: one run's wall time in ms, its output thrown away.
once_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "$bench_name: failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  awk -v t=$((end - start)) 'BEGIN { printf "%.3f", t / 1e6 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
per_pixel() { awk -v ms="$1" -v n="$2" 'BEGIN { printf "%.2f", ms * 1e6 / n }'; }

ppm() {
  { printf 'P6\n%d %d\n255\n' "$2" "$3"; head -c $(($2 * $3 * 3)) "$4"; } >"$1"
}

have_imagemagick() {
  command -v convert >/dev/null 2>&1 && convert -version 2>/dev/null | grep -q '^Version: ImageMagick'
}

# For ratios whose two sides come from different programs, measured in
# rounds so each round's two sides see the same machine load:
#   entry_ms CSV ENTRY           real time in ms of ENTRY in a csv of single
#                                repetitions (no aggregates)
#   median_of VALUE...           the median of the values
entry_ms() { csv_ms "$1" "$2/real_time"; }

median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

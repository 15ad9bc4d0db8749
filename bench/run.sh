#!/usr/bin/env bash
# Measures a run of the tool against the floor: what SQLite alone needs to run the same query
# and hand over both columns of every row. Prints, for a realistic and a stress store, the
# median ratio of wall times (runs alternate which goes first), the peak resident memory of
# each, the instruction ratio from callgrind on the realistic store, the effect of memory-
# mapped reads, and the Google Benchmark of computeGrid.
#
#   bench/run.sh           the full measurement (a few minutes; makes a 1.2 GB store)
#   bench/run.sh --smoke   a tiny store, one run of each: checks that it all works
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

smoke=false
[ "${1:-}" = "--smoke" ] && smoke=true

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev
$smoke || ensure_packages valgrind
build="$ROOT/build-bench"
if $smoke; then
  build="$ROOT/build"  # the test build has the benchmarks too
  [ -x "$build/lithours-floor" ] || configure_build "$build" >/dev/null
else
  configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF -DLITHOURS_BENCH=ON \
    >/dev/null
fi

stores=${LITHOURS_BENCH_STORES:-$build/stores}
mkdir -p "$stores"
export HOME=$stores
# The floor gets the tool's bound: the local midnight 29 days back, as a store time.
bound=$(($(date -d "$(date +%F) -29 days" +%s) - 978307200))

make_store() {  # NAME LIT NOISE: made afresh, since the rows are relative to now
  "$build/lithours-bench-store" "$stores/$1.db" "$2" "$3"
}

compare() {  # NAME RUNS [SUFFIX]
  echo "-- $1 store: $(du -h "$stores/$1.db" | cut -f1)"
  "$build/lithours-compare" "$2" -- "$build/lithours" "$stores/$1.db${3:-}" \
    -- "$build/lithours-floor" "$stores/$1.db" "$bound"
}

if $smoke; then
  make_store smoke 200 500
  compare smoke 1
  "$build/grid_bench" --benchmark_filter=Utc --benchmark_min_time=0.01 >/dev/null
  echo "smoke run passed"
  exit 0
fi

make_store realistic 6000 200000
make_store stress 1000000 500000

compare realistic 41
compare stress 15

echo "-- instructions on the realistic store (valgrind --tool=callgrind)"
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
  sed -n 's/.*Collected : //p'; }
tool=$(count "$build/lithours" "$stores/realistic.db")
floor=$(count "$build/lithours-floor" "$stores/realistic.db" "$bound")
echo "tool $tool, floor $floor, ratio $(awk "BEGIN{printf \"%.3f\", $tool/$floor}")"

echo "-- memory-mapped reads on the stress store: ?_pragma=mmap_size(2147483648) against none"
"$build/lithours-compare" 15 -- "$build/lithours" "$stores/stress.db?_pragma=mmap_size(2147483648)" \
  -- "$build/lithours" "$stores/stress.db" | sed 's/tool/mmap/g; s/floor/plain/g'

echo "-- computeGrid"
"$build/grid_bench"

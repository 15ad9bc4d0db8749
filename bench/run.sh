#!/usr/bin/env bash
# Measures a run of the tool against the floor: what SQLite alone needs to run the same query
# and hand over both columns of every row. Prints, for a realistic and a stress store, the
# median ratio of wall times (runs alternate which goes first) and the peak resident memory of
# each; for the realistic store, the same for the static build against the floor and against
# the floor linked statically, and the instruction ratios of both builds from callgrind in UTC
# and in Europe/Berlin; then the effect of memory-mapped reads, and the Google Benchmark of
# computeGrid.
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
# The floor gets the tool's bound: the local midnight 29 days back, as a store time. Perl's
# mktime, since GNU date -d and BSD date -v differ; it folds the day before the 1st back into
# the month before, and -1 lets it find whether summer time holds then.
bound=$(($(perl -MPOSIX -e '@t = localtime; print mktime(0, 0, 0, $t[3] - 29, $t[4], $t[5], 0, 0, -1)') - 978307200))

make_store() {  # NAME LIT NOISE: made afresh, since the rows are relative to now
  "$build/lithours-bench-store" "$stores/$1.db" "$2" "$3"
}

compare() {  # NAME RUNS [TOOL [FLOOR]]: the tool (or TOOL) against the floor (or FLOOR)
  echo "-- $1 store: $(du -h "$stores/$1.db" | cut -f1), ${3:-lithours} against ${4:-lithours-floor}"
  "$build/lithours-compare" "$2" -- "$build/${3:-lithours}" "$stores/$1.db" \
    -- "$build/${4:-lithours-floor}" "$stores/$1.db" "$bound"
}

# The static build and the static floor, where this machine can link them (Linux).
static=false
[ -x "$build/lithours-static" ] && [ -x "$build/lithours-floor-static" ] && static=true

if $smoke; then
  make_store smoke 200 500
  compare smoke 1
  if $static; then
    compare smoke 1 lithours-static
    compare smoke 1 lithours-static lithours-floor-static
  fi
  "$build/grid_bench" --benchmark_filter=Utc --benchmark_min_time=0.01 >/dev/null
  echo "smoke run passed"
  exit 0
fi

make_store realistic 6000 200000
make_store stress 1000000 500000

compare realistic 41
if $static; then
  compare realistic 41 lithours-static
  compare realistic 41 lithours-static lithours-floor-static
fi
compare stress 15

echo "-- instructions on the realistic store (valgrind --tool=callgrind)"
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
  sed -n 's/.*Collected : //p'; }
ratio() { awk "BEGIN{printf \"%.3f\", $1/$2}"; }
for zone in UTC Europe/Berlin; do
  tool=$(TZ=$zone count "$build/lithours" "$stores/realistic.db")
  floor=$(TZ=$zone count "$build/lithours-floor" "$stores/realistic.db" "$bound")
  echo "$zone: tool $tool, floor $floor, ratio $(ratio "$tool" "$floor")"
  if $static; then
    twin=$(TZ=$zone count "$build/lithours-static" "$stores/realistic.db")
    floorStatic=$(TZ=$zone count "$build/lithours-floor-static" "$stores/realistic.db" "$bound")
    echo "$zone: static $twin, ratio to the floor $(ratio "$twin" "$floor"), static floor" \
      "$floorStatic, ratio to it $(ratio "$twin" "$floorStatic")"
  fi
done

echo "-- memory-mapped reads on the stress store: ?_pragma=mmap_size(2147483648) against none"
"$build/lithours-compare" 15 -- "$build/lithours" "$stores/stress.db?_pragma=mmap_size(2147483648)" \
  -- "$build/lithours" "$stores/stress.db" | sed 's/tool/mmap/g; s/floor/plain/g'

echo "-- computeGrid"
"$build/grid_bench"

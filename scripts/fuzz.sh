#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang, ASan and UBSan, and runs each for SECONDS (20 by
# default), all side by side, starting from the seeds in fuzz/corpus/. Longer by hand:
# scripts/fuzz.sh 3600.
# With LITHOURS_FUZZ_STATS=FILE, appends a line per target: name, runs, seconds.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-20}
ensure_packages "${BUILD_PACKAGES[@]}" clang-19 libclang-rt-19-dev
CXX=clang++-19 configure_build "$ROOT/build-fuzz" -DLITHOURS_FUZZ=ON -DLITHOURS_TESTS=OFF \
  -DLITHOURS_WERROR=ON "${LINE_TABLES[@]}" >/dev/null

# This run's folder: the corpora, the logs, and (as TMPDIR) the store files that the targets
# write, which go with it, whatever other runs leave in /tmp.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz TARGET: runs one target for the given seconds; its log is $work/TARGET.log.
fuzz() {
  local target=$1 max_len=4096
  [ "$target" = store_file ] && max_len=16384
  mkdir -p "$work/$target"
  cp "$ROOT/fuzz/corpus/$target/"* "$work/$target/"
  TMPDIR=$work ASAN_OPTIONS=detect_leaks=1 "$ROOT/build-fuzz/${target}_fuzz" "$work/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$ROOT/build-fuzz/${target}-" >"$work/$target.log" 2>&1
}

# The targets, one a file of fuzz/ as CMake builds them, run side by side, all at once.
targets=()
for file in "$ROOT"/fuzz/*_fuzz.cc; do
  file=${file##*/}
  targets+=("${file%_fuzz.cc}")
done
pids=()
for target in "${targets[@]}"; do
  fuzz "$target" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    tail -n 40 "$work/$target.log"
    echo "fuzz target $target failed; the input is in build-fuzz/${target}-*" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "fuzz $target: $runs runs in ${seconds} s, no failure"
  [ -n "${LITHOURS_FUZZ_STATS:-}" ] && echo "$target $runs $seconds" >>"$LITHOURS_FUZZ_STATS"
done
exit 0

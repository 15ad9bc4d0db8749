#!/usr/bin/env bash
# Checks formatting, then builds and runs the whole test suite twice: as released, and under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cd "$ROOT"

echo "== formatting"
clang-format --dry-run --Werror src/*.cc src/*.h bench/*.cc fuzz/*.cc

jobs=$(nproc 2>/dev/null || echo 2)
echo "== build and test"
configure_build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test with ASan + UBSan"
configure_build build-sanitize -DLITHOURS_SANITIZE=ON
report="$ROOT/build-sanitize/robustness.txt"
rm -f "$report"
LITHOURS_ROBUSTNESS_REPORT=$report ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The fuzzers need Clang 19 and its libFuzzer, which the script installs on Debian.
if command -v dpkg-query >/dev/null 2>&1 || command -v clang++-19 >/dev/null 2>&1; then
  echo "== fuzz, ${LITHOURS_FUZZ_SECONDS:-20} s a target"
  stats="$ROOT/build-sanitize/fuzz-stats.txt"
  rm -f "$stats"
  LITHOURS_FUZZ_STATS=$stats bash "$ROOT/scripts/fuzz.sh" "${LITHOURS_FUZZ_SECONDS:-20}"
  bash "$ROOT/scripts/robustness-doc.sh" "$report" "$stats"
else
  echo "== no clang++-19 here: fuzzing skipped"
fi

echo "== benchmark smoke run"
bash "$ROOT/bench/run.sh" --smoke
echo "== all tests passed"

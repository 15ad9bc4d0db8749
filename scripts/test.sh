#!/usr/bin/env bash
# Checks formatting, then builds and runs the whole test suite twice: as released, and under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cd "$ROOT"

echo "== formatting"
clang-format --dry-run --Werror src/*.cc src/*.h

jobs=$(nproc 2>/dev/null || echo 2)
echo "== build and test"
configure_build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test with ASan + UBSan"
configure_build build-sanitize -DLITHOURS_SANITIZE=ON
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
echo "== all tests passed"

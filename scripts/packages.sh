#!/usr/bin/env bash
# Prints, on one line, the Debian packages that the uses named need, as the scripts install
# them (scripts/common.sh): build, the build of the tool and its packages; test, the quick
# tests beside it; script, the rest of scripts/test.sh; cross, the arm64 cross build.
#   scripts/packages.sh build test   ->   cmake make g++ ... libgtest-dev ... git
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ $# -gt 0 ] || { echo "usage: scripts/packages.sh build|test|script|cross..." >&2; exit 2; }
packages=()
for use in "$@"; do
  case "$use" in
    build) packages+=("${BUILD_PACKAGES[@]}") ;;
    test) packages+=("${TEST_PACKAGES[@]}") ;;
    script) packages+=("${SCRIPT_PACKAGES[@]}" ${NPM_PACKAGES[@]+"${NPM_PACKAGES[@]}"}) ;;
    cross) packages+=("${CROSS_PACKAGES[@]}") ;;
    *) echo "scripts/packages.sh: no use named $use (build, test, script, cross)" >&2; exit 2 ;;
  esac
done
echo "${packages[*]}"

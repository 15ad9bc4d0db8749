#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, with
# clang-format 19 (pinned, since each version formats some code its own way): Debian's
# clang-format-19, Homebrew's llvm@19, or a clang-format of version 19. The test script and the
# workflow both run it.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-19 || true)
if [ -z "$format" ] && command -v brew >/dev/null 2>&1; then
  format="$(brew --prefix llvm@19 2>/dev/null)/bin/clang-format"
  [ -x "$format" ] || format=""
fi
if [ -z "$format" ] && clang-format --version 2>/dev/null | grep -q "version 19\."; then
  format=$(command -v clang-format)
fi
if [ -z "$format" ]; then
  echo "clang-format 19 is needed (Debian: clang-format-19; Homebrew: llvm@19)" >&2
  exit 1
fi
"$format" --dry-run --Werror src/*.cc src/*.h tools/*.cc tools/*.h tests/*.cc tests/*.h \
  bench/*.cc fuzz/*.cc

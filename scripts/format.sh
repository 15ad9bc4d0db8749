#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, with
# clang-format 19 (pinned, since each version formats some code its own way): Debian's
# clang-format-19, Homebrew's llvm@19, or a clang-format of version 19. The test script, the
# workflow and a quick test all run it. With --apply, it formats those files in place instead,
# by the same rule and the same file list.
set -euo pipefail
cd "$(dirname "$0")/.."
apply=false
case "${1-}" in
  --apply) apply=true ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--apply]" >&2; exit 2 ;;
esac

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
# Every C++ file of the tree, whichever its folder: in a checkout, those that git tracks or
# would track (new files too, not those it ignores); elsewhere, all but those of the folders
# that .gitignore names (build*, demo). Neither takes what a build folder holds, whatever its
# name: a folder that holds CMake's cache (CMakeCache.txt), with what CMake and CPack write in
# it.
cxx=('*.cc' '*.cpp' '*.cxx' '*.h' '*.hpp')
builds=$(find . -name .git -prune -o -name CMakeCache.txt -print | sed 's|^\./||; s|/CMakeCache\.txt$|/|')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- "${cxx[@]}")
else
  files=$(find . \( -path './build*' -o -path ./demo -o -path ./.git \) -prune -o -type f \
    \( -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hpp' \) -print |
    sed 's|^\./||' | LC_ALL=C sort)
fi
files=$(awk -v builds="$builds" '
  BEGIN { n = split(builds, folder, "\n") }
  { for (i = 1; i <= n; i++) if (folder[i] != "" && index($0, folder[i]) == 1) next; print }
' <<<"$files")
[ -n "$files" ] || { echo "no C++ file found in $PWD" >&2; exit 1; }
# shellcheck disable=SC2086  # one path a line, none with blanks
if $apply; then
  "$format" -i $files
else
  "$format" --dry-run --Werror $files
fi

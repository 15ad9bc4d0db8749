#!/usr/bin/env bash
# release.sh: makes the release of a commit, by default the clone's HEAD, in a clean Debian 12
# root of a named archive state, never with the packages of the machine at hand: the one file
# for x86-64 and for arm64 Linux, each in its release archive with its SHA-256 file, the
# Debian packages for amd64 and arm64, the source archive of the commit, and SHA256SUMS over
# them all, in one folder (build-release/ by default), all of them built by
# scripts/release-build.sh in the root, their files of the release's time. The archive state
# is a Debian snapshot (by default at the commit's time in UTC, so that the same commit names
# the same state), or a mirror where the snapshot archive cannot be reached; the records of
# the builds name it (Build-Sources), from which the examiners' guide rebuilds the release.
# Needs root, for mmdebstrap and chroot, and refuses a tree with uncommitted changes. Each
# step says what it does; a failure or an interruption ends every process of the step and
# leaves neither the root nor a part of the folder behind.
set -euo pipefail
source "$(dirname "$0")/common.sh"
export LC_ALL=C

usage() {
  echo "usage: scripts/release.sh [--snapshot YYYYMMDDTHHMMSSZ | --mirror URL] [--out DIR] [COMMIT]" >&2
  exit 2
}
fail() {
  echo "release.sh: $*" >&2
  exit 1
}

snapshot="" mirror="" out="" commit=HEAD given=false
while [ $# -gt 0 ]; do
  case $1 in
    --snapshot) [ $# -ge 2 ] || usage; snapshot=$2; shift 2 ;;
    --mirror) [ $# -ge 2 ] || usage; mirror=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    -*) usage ;;
    *) ! $given || usage; given=true commit=$1; shift ;;
  esac
done
[ -z "$snapshot" ] || [ -z "$mirror" ] || usage

[ "$(id -u)" -eq 0 ] || fail "needs root, for mmdebstrap and chroot"
command -v mmdebstrap >/dev/null || fail "needs mmdebstrap (Debian package mmdebstrap)"
cd "$ROOT"
git rev-parse --git-dir >/dev/null 2>&1 || fail "needs a clone of the repository in $ROOT"
[ -z "$(git status --porcelain)" ] || fail "the tree has uncommitted changes: commit them first"
named=$commit
commit=$(git rev-parse --verify --quiet "$named^{commit}") || fail "no commit $named here"
version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(lithours VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "no version in CMakeLists.txt of $commit"
out=${out:-$ROOT/build-release}
# The release's time, which its files carry: the date of the newest release in the commit's
# CHANGELOG.md, as a build takes it without SOURCE_DATE_EPOCH, else the commit's time.
released=$(git show "$commit:CHANGELOG.md" | sed -n 's/^## \[[0-9.]*\] - \([0-9-]*\)$/\1/p' | head -n 1)
if [ -n "$released" ]; then
  epoch=$(date -u -d "$released" +%s)
else
  epoch=$(git show -s --format=%ct "$commit")
fi

# The archive state, as the root's apt sources: Debian's main archive, its updates and its
# security updates, from the snapshot or the mirror.
if [ -n "$mirror" ]; then
  mirror=${mirror%/}
  sources="deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $mirror-security bookworm-security main"
else
  snapshot=${snapshot:-$(TZ=UTC git show -s --format=%cd --date=format-local:%Y%m%dT%H%M%SZ "$commit")}
  [[ $snapshot =~ ^[0-9]{8}T[0-9]{6}Z$ ]] || fail "a snapshot is named YYYYMMDDTHHMMSSZ: $snapshot"
  sources="deb http://snapshot.debian.org/archive/debian/$snapshot/ bookworm main
deb http://snapshot.debian.org/archive/debian/$snapshot/ bookworm-updates main
deb http://snapshot.debian.org/archive/debian-security/$snapshot/ bookworm-security main"
fi

# The work goes in a folder of its own beside the release folder, and only a finished release
# is moved into place. Each step runs as a job of its own process group (set -m), so that an
# interruption ends the whole of it; then the root's mounts, if mmdebstrap left any, go, and
# the folder with them.
work=$(mktemp -d "$(dirname "$out")/.release-XXXXXX")
set -m
cleanup() {
  trap - EXIT INT TERM
  local job
  for job in $(jobs -p); do kill -TERM -- "-$job" 2>/dev/null || true; done
  wait 2>/dev/null || true
  grep -F " $work/" /proc/mounts | cut -d' ' -f2 | sort -r | xargs -r -n1 umount -l || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "release.sh: interrupted" >&2; exit 130' INT TERM
step=0
# run DOES COMMAND...: runs one step, its number and what it does said first; its failure
# ends the release, naming the step.
run() {
  local does=$1
  shift
  step=$((step + 1))
  echo "== $step: $does" >&2
  "$@" &
  wait $! || fail "step $step failed: $does"
}

root=$work/root
printf '%s\n' "$sources" >"$work/sources.list"
# The build's packages and the cross build's, but for its qemu, which the builds do not run.
packages=("${BUILD_PACKAGES[@]}")
for package in "${CROSS_PACKAGES[@]}"; do
  [ "$package" = qemu-user-static ] || packages+=("$package")
done
packages=$(IFS=,; echo "${packages[*]}")
run "a clean Debian 12 root of amd64 and arm64 from $(head -n1 "$work/sources.list")" \
  mmdebstrap --variant=apt --architectures=amd64,arm64 --quiet --skip=cleanup/apt/lists \
  --aptopt='Acquire::Check-Valid-Until "false"' --include="$packages" bookworm "$root" \
  "$work/sources.list"
run "every version the root holds is one its archive state holds" \
  bash -c '. "$1" && left=$(versions_outside_lists "$2") && { [ -z "$left" ] || { echo "$left" >&2; exit 1; }; }' \
  sh "$ROOT/scripts/common.sh" "$root"
run "the source of $commit in the root, as git archive gives it" \
  bash -c 'git archive --prefix=src/ "$1" | tar -x -C "$2"' sh "$commit" "$root"
# chroot is the one of this PATH, which the clean environment of the build would not search.
run "the release built there, of the release's time ($epoch)" \
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH="$epoch" \
  LITHOURS_BUILD_SOURCES="$sources" CMAKE_BUILD_PARALLEL_LEVEL="$(processors)" \
  "$(command -v chroot)" "$root" sh /src/scripts/release-build.sh
run "the release in $out" \
  bash -c 'rm -rf "$2.old" && { [ ! -e "$2" ] || mv "$2" "$2.old"; } && mv "$1" "$2" && rm -rf "$2.old"' \
  sh "$root/release" "$out"
cat "$out/SHA256SUMS"

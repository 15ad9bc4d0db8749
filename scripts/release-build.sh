#!/bin/sh
# release-build.sh: builds a release from the source in /src of the clean root that
# scripts/release.sh makes, or that the examiners' guide makes to rebuild a release, and puts
# it in /release: the source archive of /src as `git archive` put it there, the one file for
# x86-64 and for arm64 Linux, each in its release archive with its SHA-256 file, the Debian
# packages for amd64 and arm64, and SHA256SUMS over them all. Run it in that root by chroot, in
# a clean environment with the release's SOURCE_DATE_EPOCH, as those two do; the records of the
# builds name the root's sources where LITHOURS_BUILD_SOURCES does. It says what it builds,
# and shows a build's output only where the build fails. Its one argument, where given, is a
# folder that stands in for the root, as the tests give it, with their stand-ins for cmake.
set -eu

: "${SOURCE_DATE_EPOCH:?the release's time, which its files carry}"
export LC_ALL=C
top=${1-}
cd "$top/src"
version=$(sed -n 's/^project(lithours VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
rm -rf "$top/release"
mkdir "$top/release"

# The source archive first, before a build writes into /src: its files in the order of their
# names, owned by root, all of the release's time.
echo "-- lithours-$version.tar.gz" >&2
tar -C "$top/" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" --transform="s,^src,lithours-$version," -cf - src |
  gzip -9n >"$top/release/lithours-$version.tar.gz"

# build DIR OPTION...: configures DIR and builds its package target, its output in DIR.log.
build() {
  dir=$1
  shift
  echo "-- $dir" >&2
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" --target package; } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    echo "release-build.sh: the build in $dir failed" >&2
    exit 1
  fi
}
arm64=-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
build build-static -DLITHOURS_STATIC=ON
build build-aarch64 "$arm64" -DLITHOURS_STATIC=ON
build build-amd64 -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF
build build-arm64 "$arm64" -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF
cp build-static/lithours-*-linux-x86_64.tar.gz build-static/lithours-*-linux-x86_64.tar.gz.sha256 \
  build-aarch64/lithours-*-linux-aarch64.tar.gz build-aarch64/lithours-*-linux-aarch64.tar.gz.sha256 \
  build-amd64/lithours_*_amd64.deb build-arm64/lithours_*_arm64.deb "$top/release/"
cd "$top/release"
sha256sum -- * >"$top/tmp/SHA256SUMS"
mv "$top/tmp/SHA256SUMS" SHA256SUMS

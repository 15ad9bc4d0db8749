# Shared by the scripts: installs what a build needs and configures it.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages PKG...: installs the Debian packages that are missing, or says what to install.
ensure_packages() {
  local missing
  if command -v dpkg-query >/dev/null 2>&1; then
    read -ra missing <<<"$(missing_packages "$@")"
  else
    # Elsewhere (macOS): CMake names any library it cannot find; the tools must be there.
    if ! command -v cmake >/dev/null 2>&1 || ! command -v c++ >/dev/null 2>&1; then
      echo "Install CMake, a C++23 compiler, SQLite 3, Abseil, GoogleTest, Google Benchmark," >&2
      echo "libfaketime and clang-format 19; with Homebrew:" >&2
      echo "brew install cmake pkg-config sqlite abseil googletest google-benchmark libfaketime llvm@19" >&2
      exit 1
    fi
    return 0
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    # The package lists first, which a new system has not fetched yet.
    echo "Install them with: sudo apt-get update && sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  apt_install "${missing[@]}"
}

# apt_install PKG...: installs the Debian packages, without their Recommends, which no build or
# test here needs. A system that has never fetched its package lists, as a new one, cannot
# install them yet: where the first try fails, silently, the lists are fetched and the second
# try says why it fails, if it does. debconf's warning that it delays the packages' questions
# where apt-utils is missing, as on a new system, asks nothing of the user and is left unsaid.
apt_install() {
  export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
  apt-get install -y -q --no-install-recommends "$@" >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "$@" >/dev/null; }
}

# missing_packages PKG...: those of the Debian packages PKG that are not installed, on one line:
# each of this machine's architecture, or of the one it names ("libsqlite3-dev:arm64"). Where
# arm64 is one of dpkg's architectures too, a name alone would match both instances, so the
# one of this machine's is asked for.
missing_packages() {
  { dpkg-query -W -f='${binary:Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk -v wanted="$*" -v native="$(dpkg --print-architecture)" '
      / install ok installed$/ { installed[$1] = 1 }
      END {
        n = split(wanted, names, " ")
        for (i = 1; i <= n; i++)
          if (!installed[names[i]] && !installed[names[i] ":" native]) {
            printf "%s%s", sep, names[i]
            sep = " "
          }
        print ""
      }'
}

# The Debian packages of each use, which the scripts install where they are missing and
# CONTRIBUTING.md's set-up installs by scripts/packages.sh: BUILD_PACKAGES build the tool and
# its packages (the README's Debian install names them too); TEST_PACKAGES are what the quick
# tests need beside them: GoogleTest, Google Benchmark and libfaketime for the suite; sqlite3,
# man-db, tmux and diffoscope for the documents' commands, which their tests run; qemu-user's
# qemu, which runs the one file under libfaketime's clock where it is dynamically linked, as
# Debian 12's is (Debian 13's is static, where the tests hold own-days.sh's refusal); qemu's x86-64
# and arm64 machines, cpio and Debian's kernel, which boot the one file in a machine of its own
# whose clock starts at a copy's day, as the examiners' guide does on Debian 12 and 13 (the
# arm64 file, where the cross build is made, on the arm64 kernel that test.sh takes out of its
# package); clang-format, pinned to version 19, which Debian 12 and 13 both carry, since each
# version formats some code its own way; git, for the format and the tree checks.
# SCRIPT_PACKAGES are what the rest of the test script needs: Clang 19 and libc++ for the
# second compiler and macOS's standard library, and Clang's runtimes for the fuzzers
# (libclang-rt-19-dev, which clang-19 only recommends), mmdebstrap for the clean Debian roots
# and mount, which the tests run in them and a minimal root lacks, lintian for the packages;
# and Debian's npm, for the tools of scripts/checks/, where no npm is installed (NPM_PACKAGES).
# None of them needs its Recommends.
BUILD_PACKAGES=(cmake make g++ pkg-config libsqlite3-dev libabsl-dev tzdata dpkg-dev file)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev faketime sqlite3 man-db tmux diffoscope-minimal
               qemu-user qemu-system-x86 qemu-system-arm cpio linux-image-amd64 clang-format-19
               git)
SCRIPT_PACKAGES=(clang-19 libc++-19-dev libc++abi-19-dev libclang-rt-19-dev mmdebstrap mount
                 lintian)
NPM_PACKAGES=()
command -v npm >/dev/null 2>&1 || NPM_PACKAGES=(npm)

# The cross build for arm64 Linux (cmake/aarch64-linux-gnu.cmake): Debian's cross compiler and
# the arm64 libraries of multiarch, and qemu to run what it builds on this machine.
CROSS_PACKAGES=(g++-aarch64-linux-gnu libsqlite3-dev:arm64 libabsl-dev:arm64 qemu-user-static)

# cross_ready: true where the arm64 cross build can be made and run here: on x86-64 Debian, with
# arm64 among dpkg's architectures and CROSS_PACKAGES installed, which root adds when they are
# missing. Else says on standard error why not, and what to install. The arm64 libraries must
# be of the very versions of this machine's (multiarch shares one version of each package
# among its architectures), so their install may upgrade this machine's C library.
cross_ready() {
  local missing
  if [ "$(uname -m)" != x86_64 ] || ! command -v dpkg >/dev/null 2>&1; then
    echo "the arm64 cross build is made on x86-64 Debian" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "arm64 is not one of dpkg's architectures here; as root:" >&2
    echo "  dpkg --add-architecture arm64 && apt-get update && apt-get install ${CROSS_PACKAGES[*]}" >&2
    return 1
  fi
  read -ra missing <<<"$(missing_packages "${CROSS_PACKAGES[@]}")"
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages for the arm64 cross build: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]}" >&2
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  if ! apt_install "${missing[@]}"; then
    echo "apt-get cannot install ${missing[*]}" >&2
    return 1
  fi
}

# versions_outside_lists ROOT: the packages installed in the Debian root ROOT, one a line as
# "PACKAGE: VERSION (ARCH) is not in the archive state", whose version none of the package
# lists that the root's apt fetched holds (mmdebstrap's --skip=cleanup/apt/lists keeps them):
# nothing where every version came from the root's own sources, as a release's record needs.
versions_outside_lists() {
  local root=$1
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Architecture} ${Version}\n' |
    awk '
      function keep() { if (p != "") held[p " " a " " v] = 1; p = "" }
      FILENAME != "-" && /^Package: / { keep(); p = $2 }
      FILENAME != "-" && /^Architecture: / { a = $2 }
      FILENAME != "-" && /^Version: / { v = $2 }
      FILENAME != "-" && /^$/ { keep() }
      FILENAME == "-" { keep(); if (!(($0) in held)) printf "%s: %s (%s) is not in the archive state\n", $1, $3, $2 }
    ' "$root"/var/lib/apt/lists/*_Packages -
}

# npm_tools: installs the npm packages that scripts/checks/package-lock.json pins, at their
# versions and integrity hashes, into build-checks/ (again only when the lockfile changes), and
# prints the path of their node_modules folder; fails when npm does. Call it alone in an
# assignment, so that set -e sees its status.
npm_tools() {
  local dir="$ROOT/build-checks"
  if [ ! -d "$dir/node_modules" ] ||
    ! cmp -s "$ROOT/scripts/checks/package-lock.json" "$dir/package-lock.json"; then
    mkdir -p "$dir"
    cp "$ROOT/scripts/checks/package.json" "$ROOT/scripts/checks/package-lock.json" "$dir/"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2) ||
      { echo "npm ci failed in $dir" >&2; return 1; }
  fi
  echo "$dir/node_modules"
}

# processors: the number of processors that this process may run on: nproc counts those of its
# affinity (taskset, a container's cpuset); macOS has no nproc, and getconf counts them all.
processors() {
  nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2
}

# The flags of a RelWithDebInfo build with line tables alone for debug information (-g1), which
# is all that a sanitizer's report or a backtrace reads: the test script's builds and the
# fuzzers take them, at half the time of full debug information.
LINE_TABLES=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# configure_build DIR [CMAKE-OPTION...]: configures and builds the project in DIR.
configure_build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(processors)"
}

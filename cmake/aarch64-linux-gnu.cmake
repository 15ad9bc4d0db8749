# Cross-compiles lithours for arm64 Linux with Debian's cross compiler and the arm64 libraries of
# multiarch: dpkg --add-architecture arm64, then g++-aarch64-linux-gnu, libsqlite3-dev:arm64 and
# libabsl-dev:arm64. Given to CMake when it configures a new build folder:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config reads the arm64 libraries' .pc files, and not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

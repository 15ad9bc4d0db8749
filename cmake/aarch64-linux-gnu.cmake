# Cross-compiles lithours for arm64 Linux with Debian's cross compiler and the arm64 libraries of
# multiarch: dpkg --add-architecture arm64, then g++-aarch64-linux-gnu, libsqlite3-dev:arm64 and
# libabsl-dev:arm64. Given to CMake when it configures a new build folder:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config reads the arm64 libraries' .pc files, and not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The C library is multiarch's (libc6-dev:arm64), which Debian's security updates reach, and not
# the cross compiler's own copy (libc6-dev-arm64-cross, in /usr/aarch64-linux-gnu), which stays
# at the version the compiler was built with. The compiler searches its copy's headers and
# libraries before multiarch's. So the headers are searched in the compiler's own order without
# its copy's folder (-nostdinc, then each of the others, -isystem, which keeps the order that
# the C++ headers' #include_next needs), and the link looks in multiarch's folder first: for the
# start-up objects, crt1.o and the like (-B), and for the libraries (-L). The C++ runtime and
# libgcc stay the cross compiler's, which multiarch does not have as archives.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -x c++ -E -v /dev/null
  OUTPUT_QUIET ERROR_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot list its header folders: ${listing}")
endif()
string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list\\."
  listing "${listing}")
string(REPLACE "\n" ";" folders "${CMAKE_MATCH_1}")
set(headers "-nostdinc")
foreach(folder IN LISTS folders)
  string(STRIP "${folder}" folder)
  file(REAL_PATH "${folder}" real)
  if(NOT real STREQUAL "/usr/aarch64-linux-gnu/include")
    string(APPEND headers " -isystem ${folder}")
  endif()
endforeach()
if(NOT headers MATCHES " -isystem /usr/include/aarch64-linux-gnu -isystem /usr/include$")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not search multiarch's arm64 headers last: "
    "${headers}")
endif()
set(CMAKE_CXX_FLAGS_INIT "${headers}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu")

# The flags every target of the project is compiled and linked with, as LITHOURS_HARDENING,
# LITHOURS_WERROR, LITHOURS_SANITIZE, LITHOURS_COVERAGE and LITHOURS_FUZZ ask, with the source
# and build folders left out of what the compiler writes.

add_compile_options(-Wall -Wextra)
# The source tree's path is left out of what the compiler writes (debug information, file
# names), so that the bytes of a build do not depend on where it was made.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-ffile-prefix-map=a=b" LITHOURS_HAS_PREFIX_MAP)
if(LITHOURS_HAS_PREFIX_MAP)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()

# The hardening Debian builds its packages with (dpkg-buildflags): the stack protector, fortified
# calls where the compiler optimises and does not fortify already, and relocations made
# read-only after load; not -z now, which Debian's defaults leave out too. A position-independent
# executable is what GCC and Clang make by default on Debian and most distributions. Sanitizer
# builds go without.
if(LITHOURS_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT LITHOURS_SANITIZE
   AND NOT LITHOURS_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error\n#endif\nint main() {}"
    LITHOURS_FORTIFIED_ALREADY)
  unset(CMAKE_REQUIRED_FLAGS)
  add_compile_options(-fstack-protector-strong)
  if(NOT LITHOURS_FORTIFIED_ALREADY)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(-Wl,-z,relro)
endif()
if(LITHOURS_WERROR)
  add_compile_options(-Werror)
endif()
if(LITHOURS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# GCC's coverage counters, which gcov and gcovr read; the tool writes them before it ends by
# _exit too (platform.cc), which runs none of the exit handlers where they are written.
if(LITHOURS_COVERAGE)
  add_compile_options(--coverage)
  add_link_options(--coverage)
  add_compile_definitions(LITHOURS_COVERAGE)
endif()

if(LITHOURS_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

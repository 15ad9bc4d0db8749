# How the tool links SQLite and Abseil: lithours_absl is Abseil's time library as the default
# build links it (its archives on Linux, the rest shared), LITHOURS_STATIC_REASON says why no
# static executable can be linked here (empty where one can), and lithours_link_static(target)
# links target into one file that needs no library.

# lithours_static_link(prefix module...): pkg-config's static link flags for the modules, in
# ${prefix}_LDFLAGS, and the archive of each library they name, in ${prefix}_ARCHIVES (name;path
# pairs); ${prefix}_MISSING names the .pc file that could not be found, ${prefix}_ABSENT the
# libraries named whose archive could not be.
function(lithours_static_link prefix)
  set(missing "")
  set(absent "")
  set(archives "")
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    set(missing "pkg-config")
  else()
    foreach(module IN LISTS ARGN)
      pkg_check_modules(lithours_pc_${module} QUIET ${module})
      if(NOT lithours_pc_${module}_FOUND)
        list(APPEND missing "${module}.pc")
      endif()
    endforeach()
  endif()
  if(NOT missing)
    # A cache prefix of the set's own, so that each set's list keeps its name.
    pkg_check_modules(${prefix}_pc QUIET ${ARGN})
    foreach(name IN LISTS ${prefix}_pc_STATIC_LIBRARIES)
      # The folders the .pc files name, then the compiler's own, where libatomic.a and glibc's
      # archives live.
      find_file(lithours_archive_${name} lib${name}.a
        PATHS ${${prefix}_pc_STATIC_LIBRARY_DIRS} NO_DEFAULT_PATH)
      set(archive "${lithours_archive_${name}}")
      if(NOT archive)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
          OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      if(IS_ABSOLUTE "${archive}" AND EXISTS "${archive}")
        list(APPEND archives "${name}" "${archive}")
      else()
        list(APPEND absent "${name}")
      endif()
    endforeach()
  endif()
  set(${prefix}_LDFLAGS "${${prefix}_pc_STATIC_LDFLAGS}" PARENT_SCOPE)
  set(${prefix}_ARCHIVES "${archives}" PARENT_SCOPE)
  set(${prefix}_MISSING "${missing}" PARENT_SCOPE)
  set(${prefix}_ABSENT "${absent}" PARENT_SCOPE)
endfunction()

# lithours_drop_unneeded(prefix): a .pc file may name private libraries that its archive does
# not use (Debian's sqlite3.pc names -lz, which libsqlite3.a never calls). Where archives are
# absent, a small program that calls SQLite and Abseil's time zones is linked statically
# without them: if it links, they leave ${prefix}_LDFLAGS and ${prefix}_ABSENT.
function(lithours_drop_unneeded prefix)
  if(NOT ${prefix}_ABSENT)
    return()
  endif()
  set(flags "${${prefix}_LDFLAGS}")
  foreach(name IN LISTS ${prefix}_ABSENT)
    list(REMOVE_ITEM flags "-l${name}")
  endforeach()
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/lithours_static_probe.cc")
  file(WRITE "${probe}" [=[
#include <absl/time/time.h>
#include <sqlite3.h>
int main() {
  sqlite3* db = nullptr;
  absl::TimeZone zone;
  absl::LoadTimeZone("UTC", &zone);
  bool opened = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return opened && !absl::FormatTime(absl::UnixEpoch(), zone).empty() ? 0 : 1;
}
]=])
  try_compile(linked "${CMAKE_BINARY_DIR}/CMakeFiles/lithours_static_probe" "${probe}"
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${${prefix}_pc_INCLUDE_DIRS}"
    LINK_OPTIONS -static
    LINK_LIBRARIES ${flags}
    CXX_STANDARD 23
    OUTPUT_VARIABLE output)
  if(linked)
    list(JOIN ${prefix}_ABSENT ", " names)
    message(STATUS "Static link: not linked, as the archives do not need them: ${names}")
    set(${prefix}_LDFLAGS "${flags}" PARENT_SCOPE)
    set(${prefix}_ABSENT "" PARENT_SCOPE)
  endif()
endfunction()

# lithours_drop_searched(var): drops from the link flags in var each -L of a folder that the
# compiler searches anyway. The compiler's own order of search decides which C library and C++
# runtime the link takes (a toolchain file may set it: cmake/aarch64-linux-gnu.cmake puts
# multiarch's arm64 folder first); a -L of a .pc file must not change it.
function(lithours_drop_searched var)
  set(kept "")
  foreach(flag IN LISTS ${var})
    if(flag MATCHES "^-L(.+)$")
      cmake_path(NORMAL_PATH CMAKE_MATCH_1 OUTPUT_VARIABLE dir)
      string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
      if(dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
        continue()
      endif()
    endif()
    list(APPEND kept "${flag}")
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# Whether a static link can be had here; LITHOURS_STATIC_REASON says why not.
set(LITHOURS_STATIC_REASON "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(LITHOURS_STATIC_REASON "static executables are linked on Linux only")
elseif(LITHOURS_SANITIZE OR LITHOURS_FUZZ)
  set(LITHOURS_STATIC_REASON "a sanitizer build links no static executable")
else()
  lithours_static_link(static absl_time sqlite3)
  lithours_drop_unneeded(static)
  lithours_drop_searched(static_LDFLAGS)
  set(static_missing ${static_MISSING})
  foreach(name IN LISTS static_ABSENT)
    list(APPEND static_missing "lib${name}.a")
  endforeach()
  if(static_missing)
    list(JOIN static_missing ", " missing)
    set(LITHOURS_STATIC_REASON "not found: ${missing}")
  endif()
endif()
if(LITHOURS_STATIC AND LITHOURS_STATIC_REASON)
  message(FATAL_ERROR "LITHOURS_STATIC: ${LITHOURS_STATIC_REASON}")
endif()

# Abseil promises no stable ABI across its releases, and its time library is about ten shared
# objects on Debian, whose loading costs a run about half as much time again as the tool's own
# work. On Linux, where the package has them, its archives go into the tool; SQLite, the C++
# runtime and the C library stay shared. LITHOURS_SHARED_ABSEIL links Abseil's shared libraries
# instead. The Abseil archives of the default build on Linux: pkg-config's list, ordered so that
# each archive comes before those it needs; the system libraries it names stay shared.
add_library(lithours_absl INTERFACE)
set(absl_flags "")
set(absl_missing "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT LITHOURS_SHARED_ABSEIL)
  lithours_static_link(absl absl_time)
  lithours_drop_searched(absl_LDFLAGS)
  set(absl_missing "${absl_MISSING}")
  foreach(name IN LISTS absl_ABSENT)
    list(APPEND absl_missing "lib${name}.a")
  endforeach()
  foreach(flag IN LISTS absl_LDFLAGS)
    if(flag MATCHES "^-l(absl_.*)$")
      list(FIND absl_ARCHIVES "${CMAKE_MATCH_1}" at)
      math(EXPR at "${at} + 1")
      list(GET absl_ARCHIVES ${at} flag)
    endif()
    list(APPEND absl_flags "${flag}")
  endforeach()
  if(absl_missing)
    list(JOIN absl_missing ", " missing)
    message(STATUS "Abseil's shared libraries are linked: not found: ${missing}")
  endif()
endif()
if(absl_flags AND NOT absl_missing)
  target_include_directories(lithours_absl INTERFACE
    $<TARGET_PROPERTY:absl::time,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(lithours_absl INTERFACE ${absl_flags})
else()
  target_link_libraries(lithours_absl INTERFACE absl::time)
endif()

# lithours_link_static(target): links target with -static from its objects, the archive of
# lithours_core, and pkg-config's static flags for SQLite and Abseil's time library.
function(lithours_link_static target)
  add_dependencies(${target} lithours_core)
  target_link_options(${target} PRIVATE -static)
  target_link_libraries(${target} PRIVATE $<TARGET_FILE:lithours_core> ${static_LDFLAGS})
endfunction()

# What the package target makes, by CPack: on Linux a Debian package of the default build, of
# the static build an archive for removable media with its SHA-256 file, elsewhere a plain
# archive; each laid out, dated and given its bill of materials and the record of its build by
# the scripts of packaging/, which get what they need of the build as CPACK_LITHOURS_ variables.

set(LITHOURS_MAINTAINER "lithours maintainers <maintainers@lithours.invalid>" CACHE STRING
  "The Maintainer of the Debian package and its changelog: \"Name <address>\"")
set(CPACK_PACKAGE_NAME lithours)
set(CPACK_PACKAGE_VENDOR "The lithours authors")
set(CPACK_PACKAGE_CONTACT "${LITHOURS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "heat map of the hours in which a Mac's display was lit")
set(CPACK_PACKAGE_DESCRIPTION "\
lithours reads the Knowledge store that macOS keeps for each user (an SQLite
database, knowledgeC.db) and prints, in 24-bit colour in the terminal, a map
of the hours in which the display was lit over the last 30 days: hours down,
days across, today on the right, under a calendar header.

It reads copies of other Macs' stores as well, so that an examiner can read
them on Linux.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/prebuild.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/postbuild.cmake")
set(CPACK_LITHOURS_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_LITHOURS_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_LITHOURS_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_LITHOURS_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_LITHOURS_DATADIR "${CMAKE_INSTALL_DATADIR}")
set(CPACK_LITHOURS_STRIP "${CMAKE_STRIP}")
set(CPACK_LITHOURS_STATIC "${LITHOURS_STATIC}")
# What the package's record of its build names, besides what the link map and the compiler's
# lists of headers show: the programs that made and packed the tool, where they are files here.
set(lithours_tools "${CMAKE_CXX_COMPILER}" "${CMAKE_LINKER}" "${CMAKE_AR}" "${CMAKE_STRIP}"
  "${CMAKE_COMMAND}" "${CMAKE_CPACK_COMMAND}" "${CMAKE_ROOT}/Modules/CPack.cmake")
foreach(program cc1plus as collect2)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-prog-name=${program}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${path}")
    list(APPEND lithours_tools "${path}")
  endif()
endforeach()
find_program(LITHOURS_AS as)
find_program(LITHOURS_GZIP gzip)
find_program(LITHOURS_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(LITHOURS_DPKG_QUERY dpkg-query)
foreach(program LITHOURS_AS LITHOURS_GZIP LITHOURS_DPKG_SHLIBDEPS LITHOURS_DPKG_QUERY)
  if(${program})
    list(APPEND lithours_tools "${${program}}")
  endif()
endforeach()
set(CPACK_LITHOURS_TOOLS "${lithours_tools}")
set(CPACK_LITHOURS_BINARY_DIR "${PROJECT_BINARY_DIR}")
# What the package's bill of materials names: the archives whose members the link put into the
# tool, as the linker's map of it lists them.
set(CPACK_LITHOURS_LINK_MAP "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_LITHOURS_LINK_MAP "${PROJECT_BINARY_DIR}/lithours.map")
  target_link_options(lithours PRIVATE "LINKER:-Map=${CPACK_LITHOURS_LINK_MAP}")
endif()
# The Debian architecture of the machines the tool runs on (amd64, arm64): the build machine's,
# or, when a toolchain file cross-compiles (cmake/), dpkg's name of the compiler's target.
set(CPACK_LITHOURS_ARCH "")
find_program(LITHOURS_DPKG dpkg)
if(LITHOURS_DPKG AND CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t "${CMAKE_LIBRARY_ARCHITECTURE}"
    OUTPUT_VARIABLE CPACK_LITHOURS_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${CPACK_LITHOURS_ARCH}")
elseif(LITHOURS_DPKG)
  execute_process(COMMAND "${LITHOURS_DPKG}" --print-architecture
    OUTPUT_VARIABLE CPACK_LITHOURS_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# The release archive's platform, "linux-x86_64", "linux-aarch64", the words for it in its
# README, and the Debian packages of qemu's machine of it and of its kernel, which boot the file.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_LITHOURS_PLATFORM)
set(CPACK_LITHOURS_SYSTEM "${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME}")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_LITHOURS_SYSTEM "x86-64 ${CMAKE_SYSTEM_NAME}")
  set(CPACK_LITHOURS_QEMU_PACKAGE "qemu-system-x86")
  set(CPACK_LITHOURS_KERNEL_PACKAGE "linux-image-amd64")
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_LITHOURS_SYSTEM "arm64 ${CMAKE_SYSTEM_NAME} (aarch64)")
  set(CPACK_LITHOURS_QEMU_PACKAGE "qemu-system-arm")
  set(CPACK_LITHOURS_KERNEL_PACKAGE "linux-image-arm64")
endif()
if(LITHOURS_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME "lithours-${PROJECT_VERSION}-${CPACK_LITHOURS_PLATFORM}")
  set(CPACK_PACKAGE_CHECKSUM SHA256)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tzdata)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)

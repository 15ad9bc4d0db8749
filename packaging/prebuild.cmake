# Run by CPack once the files are installed in its staging folder, before it packs them. The
# Debian package gets its binary stripped of the compilers' notes, its manual page, the
# examiners' guide and the README compressed, and the copyright and changelog files that
# Debian's policy asks for; the static build's archive is made flat for removable media, with
# the licences of what is linked into the file and its notes beside the binary; any other
# archive holds the tool, its manual page, the examiners' guide, the README and the guide's
# queries where the install puts them, with a README.txt.
# Each carries its bill of materials and the record of its build (lithours.buildinfo), which
# names the commit it was built from and the packages it was built with. What is packed is the
# same, byte for byte, whatever the build folder, the clock, the umask, the zone or the locale.

cmake_policy(VERSION 3.25)  # CPack runs this script under no policy of the project's

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(source "${CPACK_LITHOURS_SOURCE_DIR}")
set(prefix "${stage}/${CPACK_PACKAGING_INSTALL_PREFIX}")
set(manual "${prefix}/${CPACK_LITHOURS_MANDIR}/man1/lithours.1")
set(binary "${prefix}/${CPACK_LITHOURS_BINDIR}/lithours")
set(doc "${prefix}/${CPACK_LITHOURS_DOCDIR}")
set(guide "${doc}/examining.md")
set(readme "${doc}/README.md")

# The lines of file, as a list: its semicolons stand as <semicolon>, empty lines are kept.
function(read_lines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# gzip -9n: the most compression, and no name or time stamp, so that a build is repeatable.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# epoch_of(date out): the Unix time of 00:00 UTC on date, "YYYY-MM-DD" (days from the civil
# date, as in Howard Hinnant's algorithm).
function(epoch_of date out)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" matched "${date}")
  if(NOT matched)
    message(FATAL_ERROR "not a date: ${date}")
  endif()
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR mp "(${m} + 9) % 12")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The time the packages' files and their bill of materials carry: SOURCE_DATE_EPOCH when the
# builder sets it, else the date of the newest release in CHANGELOG.md, which the source fixes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  read_lines("${source}/CHANGELOG.md" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[[0-9.]+\\] - ([0-9-]+)$")
      epoch_of("${CMAKE_MATCH_1}" epoch)
      set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
      break()
    endif()
  endforeach()
endif()

include("${source}/packaging/debian.cmake")
include("${source}/packaging/bom.cmake")
bom_packages(packages)
record_packages("${packages}" recorded)
source_commit(commit built_from)

# write_record(folder binary): the bill of materials of binary, and the record of its build
# where Debian's packages made it, in folder.
function(write_record folder binary)
  write_bom("${folder}/lithours.cdx.json" "${binary}" "${packages}")
  if(recorded)
    write_buildinfo("${folder}/lithours.buildinfo" "${binary}" "${commit}" "${recorded}")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  # As Debian's dh_strip does: CPack's strip leaves the compilers' notes.
  execute_process(COMMAND "${CPACK_LITHOURS_STRIP}" --remove-section=.comment
    --remove-section=.note "${binary}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${binary} failed")
  endif()
  compress("${manual}")
  compress("${guide}")  # policy: documents above 4 kB in /usr/share/doc are compressed
  compress("${readme}")
  write_copyright("${doc}/copyright")
  write_debian_changelog("${doc}/changelog")
  compress("${doc}/changelog")
  write_record("${doc}" "${binary}")
elseif(CPACK_LITHOURS_STATIC)
  # Flat, for a stick: the file, its manual page, the examiners' guide, the README it points to
  # and its queries, the script that shows a copy's own days, the licences and the notes.
  file(RENAME "${binary}" "${stage}/lithours")
  file(RENAME "${manual}" "${stage}/lithours.1")
  file(RENAME "${guide}" "${stage}/examining.md")
  file(RENAME "${readme}" "${stage}/README.md")
  file(RENAME "${prefix}/${CPACK_LITHOURS_DATADIR}/lithours/queries" "${stage}/queries")
  file(RENAME "${prefix}/${CPACK_LITHOURS_DATADIR}/lithours/own-days.sh" "${stage}/own-days.sh")
  file(REMOVE_RECURSE "${prefix}/${CPACK_LITHOURS_BINDIR}" "${prefix}/share")
  file(COPY_FILE "${source}/LICENSE" "${stage}/LICENSE")
  write_record("${stage}" "${stage}/lithours")
  # Each package's Debian copyright file, and the licence texts in common-licenses that they
  # name, which the licences ask to be passed on with the object code.
  set(inside "")
  set(common "")
  file(MAKE_DIRECTORY "${stage}/licenses")
  foreach(package IN LISTS packages)
    bom_describe(${package} p)
    set(copyright "/usr/share/doc/${p_PACKAGE}/copyright")
    file(READ "${copyright}" text)
    # Headed by the package's version, the bill's, which a copyright file seldom names.
    file(WRITE "${stage}/licenses/${p_PACKAGE}.copyright"
      "The copyright file of the Debian package ${p_PACKAGE} ${p_VERSION} (${p_ARCH}), as it "
      "installs it in ${copyright}:\n\n${text}")
    # A name may end a sentence ("/usr/share/common-licenses/LGPL."): the full stop is not
    # part of it.
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]" named
      "${text}")
    list(APPEND common ${named})
    set(license "")
    if(p_LICENSE)
      set(license "${p_LICENSE}; ")
    endif()
    string(APPEND inside "  ${p_NAME}: ${p_PACKAGE} ${p_VERSION}\n"
      "    (${license}source package ${p_SOURCE} ${p_SOURCE_VERSION})\n")
    # A cross compiler's C library is built from the source of Debian's glibc of the version
    # before "cross" (libc6-dev-arm64-cross 2.36-8cross1: glibc 2.36-8).
    if(p_SOURCE STREQUAL "glibc")
      set(glibc "${p_SOURCE_VERSION}")
    elseif(p_PACKAGE MATCHES "^libc6-dev-.*-cross$" AND p_VERSION MATCHES "^(.+)cross[0-9]+$")
      set(glibc "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES common)
  foreach(license IN LISTS common)
    if(NOT EXISTS "${license}" OR IS_DIRECTORY "${license}")
      message(FATAL_ERROR "a copyright file of the packages inside names ${license}, which "
        "is not here (Debian's base-files has the licence texts): the archive would lack it")
    endif()
    get_filename_component(name "${license}" NAME)
    file(COPY_FILE "${license}" "${stage}/licenses/${name}")  # a link's target, as a file
  endforeach()
  file(READ "${source}/packaging/removable-media.txt" notes)
  string(REPLACE "@INSIDE@" "${inside}" notes "${notes}")
  string(REPLACE "@GLIBC_VERSION@" "${glibc}" notes "${notes}")
  string(REPLACE "@SYSTEM@" "${CPACK_LITHOURS_SYSTEM}" notes "${notes}")
  string(REPLACE "@PLATFORM@" "${CPACK_LITHOURS_PLATFORM}" notes "${notes}")
  string(REPLACE "@QEMU_PACKAGE@" "${CPACK_LITHOURS_QEMU_PACKAGE}" notes "${notes}")
  string(REPLACE "@KERNEL_PACKAGE@" "${CPACK_LITHOURS_KERNEL_PACKAGE}" notes "${notes}")
  string(REPLACE "@SOURCE@" "${built_from}" notes "${notes}")
  file(WRITE "${stage}/README.txt" "${notes}")
else()
  # The tool, its manual page, the examiners' guide and its queries where the install puts
  # them, and a README.
  file(READ "${source}/packaging/archive.txt" notes)
  string(REPLACE "@VERSION@" "${CPACK_PACKAGE_VERSION}" notes "${notes}")
  string(REPLACE "@SOURCE@" "${built_from}" notes "${notes}")
  file(WRITE "${stage}/README.txt" "${notes}")
  if(packages)
    write_record("${stage}" "${binary}")
  endif()
endif()

# Modes that do not follow the umask: rwxr-xr-x for the binary and the folders, rw-r--r-- for
# the rest.
file(GLOB_RECURSE files LIST_DIRECTORIES true "${stage}/*")
foreach(path IN LISTS files)
  if(IS_DIRECTORY "${path}" OR path MATCHES "/lithours$")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

# Run by CPack once the files are installed in its staging folder, before it packs them. The
# Debian package gets its binary stripped of the compilers' notes, its manual page compressed,
# and the copyright and changelog files that Debian's policy asks for; the archive for removable media is made flat, with LICENSE and its
# notes beside the binary.

cmake_policy(SET CMP0007 NEW)  # empty lines stay in lists

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(source "${CPACK_LITHOURS_SOURCE_DIR}")
set(prefix "${stage}/${CPACK_PACKAGING_INSTALL_PREFIX}")
set(manual "${prefix}/${CPACK_LITHOURS_MANDIR}/man1/lithours.1")
set(binary "${prefix}/${CPACK_LITHOURS_BINDIR}/lithours")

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

# The LICENSE file as a copyright file in Debian's machine-readable format.
function(write_copyright path)
  read_lines("${source}/LICENSE" lines)
  list(GET lines 2 notice)  # "Copyright (c) 2026 The lithours authors"
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${notice}")
  list(SUBLIST lines 4 -1 text)
  set(license "")
  foreach(line IN LISTS text)
    if(line STREQUAL "")
      string(APPEND license " .\n")
    else()
      string(REPLACE "<semicolon>" ";" line "${line}")
      string(APPEND license " ${line}\n")
    endif()
  endforeach()
  file(WRITE "${path}" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: lithours
Comment: The binary includes Abseil's time and string libraries, linked in from
 the archives of Debian's libabsl-dev: Copyright The Abseil Authors, under the
 Apache License 2.0 (/usr/share/common-licenses/Apache-2.0).

Files: *
Copyright: ${holder}
License: Expat
${license}")
endfunction()

# CHANGELOG.md as a Debian changelog: an entry per release, its items as wrapped bullets.
function(write_debian_changelog path)
  read_lines("${source}/CHANGELOG.md" lines)
  set(out "")
  set(item "")
  set(version "")
  set(date "")
  # Closes the pending item, then, with close_entry, the pending release's entry.
  macro(flush_item)
    if(NOT item STREQUAL "")
      string(REGEX REPLACE "[ ]+" ";" words "${item}")
      set(wrapped "  *")
      foreach(word IN LISTS words)
        string(LENGTH "${wrapped} ${word}" width)
        if(width GREATER 78 AND NOT wrapped MATCHES "^ +\\*?$")
          string(APPEND out "${wrapped}\n")
          set(wrapped "   ")
        endif()
        string(APPEND wrapped " ${word}")
      endforeach()
      string(APPEND out "${wrapped}\n")
      string(REPLACE "<semicolon>" ";" out "${out}")
      set(item "")
    endif()
  endmacro()
  macro(close_entry)
    flush_item()
    if(NOT version STREQUAL "")
      execute_process(COMMAND date -u -R -d "${date}" OUTPUT_VARIABLE stamp
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(APPEND out "\n -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n\n")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[([0-9.]+)\\] - ([0-9-]+)$")
      close_entry()
      set(version "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_2}")
      string(APPEND out "lithours (${version}) unstable; urgency=medium\n\n")
    elseif(version STREQUAL "")
      continue()
    elseif(line MATCHES "^- (.*)$")
      set(next "${CMAKE_MATCH_1}")  # before flush_item's own matches
      flush_item()
      set(item "${next}")
    elseif(line MATCHES "^  +(.*)$" AND NOT item STREQUAL "")
      string(APPEND item " ${CMAKE_MATCH_1}")
    else()
      flush_item()
    endif()
  endforeach()
  close_entry()
  string(REGEX REPLACE "\n+$" "\n" out "${out}")
  file(WRITE "${path}" "${out}")
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  # As Debian's dh_strip does: CPack's strip leaves the compilers' notes.
  execute_process(COMMAND "${CPACK_LITHOURS_STRIP}" --remove-section=.comment
    --remove-section=.note "${binary}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${binary} failed")
  endif()
  compress("${manual}")
  set(doc "${prefix}/share/doc/lithours")
  file(MAKE_DIRECTORY "${doc}")
  write_copyright("${doc}/copyright")
  write_debian_changelog("${doc}/changelog")
  compress("${doc}/changelog")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  file(RENAME "${binary}" "${stage}/lithours")
  file(RENAME "${manual}" "${stage}/lithours.1")
  file(REMOVE_RECURSE "${prefix}/${CPACK_LITHOURS_BINDIR}" "${prefix}/share")
  file(COPY "${source}/LICENSE" DESTINATION "${stage}")
  file(COPY_FILE "${source}/packaging/removable-media.txt" "${stage}/README.txt")
endif()

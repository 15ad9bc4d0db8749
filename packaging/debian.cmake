# The Debian package's copyright and changelog files, from LICENSE and CHANGELOG.md. Included by
# prebuild.cmake, whose read_lines and compress it uses.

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


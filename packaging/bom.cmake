# The bill of materials of a package, in CycloneDX JSON 1.5: the tool, with the SHA-256 of the
# binary packed, and each Debian package whose archive the link put into the binary, with its
# version and licence; and the record of its build, in the form of Debian's .buildinfo files:
# the commit of its source and every Debian package whose version can change its bytes.
# Included by prebuild.cmake; reads the CPACK_ variables it is given.

# The components that Debian's packages give, by package, "name|SPDX licence expression"; a
# package not named here is listed by its own name, without a licence.
set(bom_known_libsqlite3-dev "SQLite|blessing")
set(bom_known_libabsl-dev "Abseil|Apache-2.0")
set(bom_gcc "GPL-3.0-or-later WITH GCC-exception-3.1")
# The C library and GCC's runtimes of a cross compiler are packages of their own, for the
# architecture they serve ("libc6-dev-arm64-cross").
foreach(cross "" -arm64-cross)
  set(bom_known_libc6-dev${cross} "GNU C Library|LGPL-2.1-or-later")
  foreach(gcc 12 13 14)
    set(bom_known_libstdc++-${gcc}-dev${cross} "GCC's C++ runtime, libstdc++|${bom_gcc}")
    set(bom_known_libgcc-${gcc}-dev${cross} "GCC's runtime library, libgcc|${bom_gcc}")
  endforeach()
endforeach()

# bom_names(path out): the names by which dpkg may know the file at path: lexically normal, its
# real path, and each of these with and without /usr, since dpkg knows some files by a link's
# name (/lib/x86_64-linux-gnu/libz.so.1), and on a merged /usr by the folder they were packed
# in (/bin/gzip for /usr/bin/gzip).
function(bom_names path out)
  cmake_path(NORMAL_PATH path OUTPUT_VARIABLE normal)
  file(REAL_PATH "${path}" real)
  set(names "")
  foreach(name "${normal}" "${real}")
    list(APPEND names "${name}")
    if(name MATCHES "^/usr(/(bin|sbin|lib[^/]*)/.*)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(name MATCHES "^/(bin|sbin|lib[^/]*)/")
      list(APPEND names "/usr${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# bom_owners(paths out): the Debian packages that own the files of paths, one each, in byte
# order and once each, as dpkg names an installed package: with its architecture where several
# can be installed ("libsqlite3-dev:arm64"), else by its name alone ("cmake"). A file that
# several architectures' instances of one package share (/usr/include/sqlite3.h, where
# libsqlite3-dev:amd64 and libsqlite3-dev:arm64 are both installed) is that of the instance
# of the tool's architecture, CPACK_LITHOURS_ARCH. A file that no package owns, by any of its
# names (bom_names), fails the build, naming it.
function(bom_owners paths out)
  set(candidates "")
  foreach(path IN LISTS paths)
    bom_names("${path}" names)
    list(APPEND candidates ${names})
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  set(owners "")
  set(owned "")
  if(candidates)
    # One call for all: it fails when a path is no package's, and still names the owners of
    # the others.
    execute_process(COMMAND dpkg-query -S ${candidates} OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE ";" "<semicolon>" found "${found}")
    string(REPLACE "\n" ";" found "${found}")
    foreach(line IN LISTS found)
      # "libc6-dev:amd64: /usr/lib/...", "a, b: /usr/share/..."; "diversion by ..." lines.
      if(line MATCHES "^diversion by ")
        continue()
      elseif(line MATCHES "^([^ :][^:]*(:[a-z0-9]+)?(, [^:]+(:[a-z0-9]+)?)*): (/.*)$")
        set(names "${CMAKE_MATCH_1}")
        list(APPEND owned "${CMAKE_MATCH_5}")
        string(REPLACE ", " ";" names "${names}")
        foreach(name IN LISTS names)
          if(name MATCHES "^([^:]+):(.+)$" AND NOT CMAKE_MATCH_2 STREQUAL CPACK_LITHOURS_ARCH)
            set(ours "${CMAKE_MATCH_1}:${CPACK_LITHOURS_ARCH}")  # not in the if: expanded first
            if(ours IN_LIST names)
              continue()
            endif()
          endif()
          list(APPEND owners "${name}")
        endforeach()
      endif()
    endforeach()
  endif()
  foreach(path IN LISTS paths)
    bom_names("${path}" names)
    set(found FALSE)
    foreach(name IN LISTS names)
      if(name IN_LIST owned)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "no Debian package owns ${path}, which the build of the tool used")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES owners)
  list(SORT owners)
  set(${out} "${owners}" PARENT_SCOPE)
endfunction()

# bom_packages(out): the Debian packages whose files the link put into the tool, as its map
# (CPACK_LITHOURS_LINK_MAP) lists them: the archives that gave members
# ("/usr/lib/.../libc.a(printf.o)") and the objects it loaded whole, the start-up objects of the
# C library and of GCC ("LOAD /usr/lib/x86_64-linux-gnu/Scrt1.o"); one "package" each, in byte
# order; empty where there is no map or no dpkg-query (not a Debian build machine). The shared
# libraries that the map names are not inside the tool: the package depends on them instead.
function(bom_packages out)
  set(packages "")
  find_program(dpkg_query dpkg-query)
  if(dpkg_query AND EXISTS "${CPACK_LITHOURS_LINK_MAP}")
    file(STRINGS "${CPACK_LITHOURS_LINK_MAP}" members REGEX "^/[^ (]+\\.a\\(")
    file(STRINGS "${CPACK_LITHOURS_LINK_MAP}" objects REGEX "^LOAD /[^ ]+\\.o$")
    set(files "")
    foreach(line IN LISTS members objects)
      string(REGEX REPLACE "\\(.*|^LOAD " "" file "${line}")
      list(APPEND files "${file}")
    endforeach()
    list(REMOVE_DUPLICATES files)
    bom_owners("${files}" packages)
  endif()
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# record_packages(linked out): the Debian packages whose versions can change the bytes of the
# tool and of its package: those it links (linked, from bom_packages); those that hold the
# headers it was compiled with, as the compiler's lists of them (the .o.d files of the tool's
# targets) name them; the compiler, binutils, CMake and dpkg (CPACK_LITHOURS_TOOLS); and the
# libraries with which CPack writes and compresses archives. Empty where there is no dpkg-query.
function(record_packages linked out)
  find_program(dpkg_query dpkg-query)
  if(NOT dpkg_query)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(files ${CPACK_LITHOURS_TOOLS})
  file(GLOB_RECURSE lists "${CPACK_LITHOURS_BINARY_DIR}/CMakeFiles/lithours_core.dir/*.o.d"
    "${CPACK_LITHOURS_BINARY_DIR}/CMakeFiles/lithours_main.dir/*.o.d")
  foreach(list IN LISTS lists)
    file(READ "${list}" text)
    string(REGEX MATCHALL "/[^ \\\n]+" headers "${text}")
    foreach(header IN LISTS headers)
      string(FIND "${header}" "${CPACK_LITHOURS_SOURCE_DIR}/" in_source)
      string(FIND "${header}" "${CPACK_LITHOURS_BINARY_DIR}/" in_build)
      if(NOT in_source EQUAL 0 AND NOT in_build EQUAL 0 AND EXISTS "${header}")
        list(APPEND files "${header}")
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND ldd "${CMAKE_CPACK_COMMAND}" OUTPUT_VARIABLE libraries ERROR_QUIET)
  string(REGEX MATCHALL "=> /[^ ]+/lib(archive|z|lzma|zstd|bz2|lz4)\\.so[^ ]*" writers
    "${libraries}")
  foreach(writer IN LISTS writers)
    string(SUBSTRING "${writer}" 3 -1 writer)
    list(APPEND files "${writer}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  bom_owners("${files}" packages)
  list(APPEND packages ${linked})
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# bom_describe(package prefix): of an installed package, as bom_owners names it, ${prefix}_PACKAGE
# (its name without the architecture), _VERSION, _ARCH, _SOURCE and _SOURCE_VERSION (the source
# package it was built from), _NAME and _LICENSE (the package's own name and an empty licence
# where it is not one of the known ones).
macro(bom_describe package prefix)
  string(REGEX REPLACE ":.*" "" ${prefix}_PACKAGE "${package}")
  execute_process(COMMAND dpkg-query -W
    "-f=\${Version};\${Architecture};\${source:Package};\${source:Version}" "${package}"
    OUTPUT_VARIABLE fields RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "dpkg-query cannot describe ${package}")
  endif()
  list(GET fields 0 ${prefix}_VERSION)
  list(GET fields 1 ${prefix}_ARCH)
  list(GET fields 2 ${prefix}_SOURCE)
  list(GET fields 3 ${prefix}_SOURCE_VERSION)
  set(${prefix}_NAME "${${prefix}_PACKAGE}")
  set(${prefix}_LICENSE "")
  if(DEFINED bom_known_${${prefix}_PACKAGE})
    string(REPLACE "|" ";" known "${bom_known_${${prefix}_PACKAGE}}")
    list(GET known 0 ${prefix}_NAME)
    list(GET known 1 ${prefix}_LICENSE)
  endif()
endmacro()

# The bill is built as data: every string goes into it through bom_string, objects and arrays
# through bom_object and bom_array, and the whole is parsed before it is written, so that a
# package's field cannot make it invalid JSON; the layout is the bill's own, which keeps a
# component's members one to a line and a short list on one.

# bom_string(out text): text as a JSON string, with the backslash, the quote and each control
# character escaped; a semicolon is written \u003b, so that no JSON text here holds one and each
# passes through CMake's lists as one value.
function(bom_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE ";" "\\u003b" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  foreach(code RANGE 1 31)
    string(ASCII ${code} control)
    math(EXPR high "${code} / 16")
    math(EXPR low "${code} % 16")
    string(SUBSTRING "0123456789abcdef" ${low} 1 low)
    string(REPLACE "${control}" "\\u00${high}${low}" text "${text}")
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# bom_object(out indent key value...): an object of the members key: value, each value a JSON
# text already; with an indent (a number of blanks), one member to a line below it, the closing
# brace at it; with the indent INLINE, on one line: { "a": 1, "b": 2 }.
function(bom_object out indent)
  set(members "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs key value)
    bom_string(key "${key}")
    list(APPEND members "${key}: ${value}")
  endwhile()
  if(indent STREQUAL "INLINE")
    list(JOIN members ", " text)
    set(${out} "{ ${text} }" PARENT_SCOPE)
  else()
    string(REPEAT " " ${indent} outer)
    list(JOIN members ",\n${outer}  " text)
    set(${out} "{\n${outer}  ${text}\n${outer}}" PARENT_SCOPE)
  endif()
endfunction()

# bom_array(out indent value...): an array of the values, JSON texts already; with an indent,
# one value to a line below it, the closing bracket at it; with INLINE, on one line: [1,2].
function(bom_array out indent)
  if(indent STREQUAL "INLINE")
    list(JOIN ARGN "," text)
    set(${out} "[${text}]" PARENT_SCOPE)
  else()
    string(REPEAT " " ${indent} outer)
    set(text "")
    set(comma "")
    foreach(value IN LISTS ARGN)
      string(APPEND text "${comma}\n${outer}  ${value}")
      set(comma ",")
    endforeach()
    set(${out} "[${text}\n${outer}]" PARENT_SCOPE)
  endif()
endfunction()

# write_bom(path binary packages): the bill of materials of binary, with the packages that
# bom_packages found.
function(write_bom path binary packages)
  file(SHA256 "${binary}" digest)
  set(version "${CPACK_PACKAGE_VERSION}")
  # The same bill for the same binary: the serial number is a name-based UUID of its digest,
  # the time that of SOURCE_DATE_EPOCH, which string(TIMESTAMP) takes.
  string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8
    NAME "lithours ${version} ${digest}" TYPE SHA1)
  string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(components "")
  set(refs "")
  foreach(package IN LISTS packages)
    bom_describe(${package} p)
    bom_string(ref "pkg:deb/debian/${p_PACKAGE}@${p_VERSION}?arch=${p_ARCH}")
    bom_string(type "library")
    bom_string(name "${p_NAME}")
    bom_string(release "${p_VERSION}")
    string(CONCAT description "linked into the binary from the Debian package ${p_PACKAGE} "
      "${p_VERSION} (${p_ARCH}), built from the source package ${p_SOURCE} ${p_SOURCE_VERSION}")
    bom_string(description "${description}")
    set(licenses "")
    if(p_LICENSE)
      bom_string(expression "${p_LICENSE}")
      bom_object(license INLINE expression "${expression}")
      bom_array(licenses INLINE "${license}")
      set(licenses licenses "${licenses}")
    endif()
    bom_object(component 4 type "${type}" bom-ref "${ref}" name "${name}" version "${release}"
      description "${description}" ${licenses} purl "${ref}")
    list(APPEND components "${component}")
    list(APPEND refs "${ref}")
  endforeach()

  bom_string(id "MIT")
  bom_object(id INLINE id "${id}")
  bom_object(license INLINE license "${id}")
  bom_array(licenses INLINE "${license}")
  bom_string(algorithm "SHA-256")
  bom_string(digest "${digest}")
  bom_object(hash INLINE alg "${algorithm}" content "${digest}")
  bom_array(hashes INLINE "${hash}")
  bom_string(type "application")
  bom_string(name "lithours")
  bom_string(release "${version}")
  bom_string(description "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
  bom_object(tool 4 type "${type}" bom-ref "${name}" name "${name}" version "${release}"
    description "${description}" licenses "${licenses}" hashes "${hashes}")
  bom_string(stamp "${stamp}")
  bom_object(metadata 2 timestamp "${stamp}" component "${tool}")
  bom_array(components 2 ${components})
  bom_array(refs INLINE ${refs})
  bom_object(dependency INLINE ref "${name}" dependsOn "${refs}")
  bom_array(dependencies INLINE "${dependency}")
  bom_string(format "CycloneDX")
  bom_string(spec "1.5")
  bom_string(serial "urn:uuid:${serial}")
  bom_object(bom 0 bomFormat "${format}" specVersion "${spec}" serialNumber "${serial}"
    version 1 metadata "${metadata}" components "${components}"
    dependencies "${dependencies}")
  string(JSON type ERROR_VARIABLE invalid TYPE "${bom}")
  if(NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "the bill of materials of ${binary} is not valid JSON: ${invalid}")
  endif()
  file(WRITE "${path}" "${bom}\n")
endfunction()

# source_commit(commit_out text_out): the commit that the source tree is, and a sentence that
# says so. A tree that `git archive` made holds its commit in packaging/source-commit.txt (the
# export-subst attribute, .gitattributes); a checkout is asked with git, whoever owns it, and a
# checkout with changes to what git tracks is said to be one, without a commit to rebuild from;
# any other tree names none. The sentence is the same for a clean checkout and for an archive of
# one commit, whose trees are the same: a release built from either is rebuilt from the other.
function(source_commit commit_out text_out)
  set(version "${CPACK_PACKAGE_VERSION}")
  file(READ "${CPACK_LITHOURS_SOURCE_DIR}/packaging/source-commit.txt" archived)
  string(STRIP "${archived}" archived)
  set(commit "")
  set(text "a source tree of lithours ${version} that names no commit")
  find_program(git git)
  if(archived MATCHES "^[0-9a-f]+$")
    set(commit "${archived}")
    set(text "the source of lithours ${version} at commit ${commit}")
  elseif(git)
    set(ask "${git}" -c "safe.directory=${CPACK_LITHOURS_SOURCE_DIR}" -C
      "${CPACK_LITHOURS_SOURCE_DIR}")
    execute_process(COMMAND ${ask} rev-parse --show-toplevel HEAD OUTPUT_VARIABLE answer
      RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" answer "${answer}")
    list(LENGTH answer fields)
    if(NOT failed AND fields EQUAL 2)
      list(GET answer 0 top)
      list(GET answer 1 head)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${CPACK_LITHOURS_SOURCE_DIR}" here)
      if(top STREQUAL here)  # not a tree that lies in another project's checkout
        execute_process(COMMAND ${ask} status --porcelain --untracked-files=no
          OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND changes STREQUAL "")
          set(commit "${head}")
          set(text "the source of lithours ${version} at commit ${commit}")
        elseif(NOT failed)
          string(CONCAT text "a checkout of lithours ${version} at commit ${head}, with changes "
            "that were not committed")
        endif()
      endif()
    endif()
  endif()
  set(${commit_out} "${commit}" PARENT_SCOPE)
  set(${text_out} "${text}" PARENT_SCOPE)
endfunction()

# write_buildinfo(path binary commit packages): the record of the build of binary, in the form
# of Debian's .buildinfo files (deb-buildinfo(5)): the tool's version and architecture (that
# of the machine it runs on, CPACK_LITHOURS_ARCH; Build-Architecture is that of the machine
# that built it, which differ for a cross build), the commit it was built from (Source-Commit,
# where there is one), the SHA-256 of binary, each package of packages at its installed
# version (Installed-Build-Depends), the archive state that the packages came from where the
# builder names it (Build-Sources: the apt sources of the release's clean root, one a line, as
# LITHOURS_BUILD_SOURCES gives them; scripts/release.sh and the examiners' rebuild set it), and
# the SOURCE_DATE_EPOCH its files carry. Two builds of one commit with the same packages and
# the same named sources write the same bytes.
function(write_buildinfo path binary commit packages)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(arch "${CPACK_LITHOURS_ARCH}")
  file(SHA256 "${binary}" digest)
  file(SIZE "${binary}" size)
  get_filename_component(name "${binary}" NAME)
  set(text "Format: 1.0\nSource: lithours\nBinary: lithours\nArchitecture: ${arch}\n")
  string(APPEND text "Version: ${CPACK_PACKAGE_VERSION}\n")
  if(commit)
    string(APPEND text "Source-Commit: ${commit}\n")
  endif()
  string(APPEND text "Checksums-Sha256:\n ${digest} ${size} ${name}\n")
  # All the versions in one call, each package named as bom_owners names it. dpkg-query
  # answers in an order of its own; a blank sorts before any character of a package's name, so
  # the lines sort as the names do.
  execute_process(COMMAND dpkg-query -W "-f= \${binary:Package} (= \${Version})\n" ${packages}
    OUTPUT_VARIABLE depends RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "dpkg-query cannot give the versions of ${packages}")
  endif()
  string(REPLACE "\n" ";" depends "${depends}")
  list(SORT depends)
  list(JOIN depends ",\n" depends)
  string(APPEND text "Build-Architecture: ${build_arch}\nInstalled-Build-Depends:\n${depends}\n")
  if(NOT "$ENV{LITHOURS_BUILD_SOURCES}" STREQUAL "")
    string(STRIP "$ENV{LITHOURS_BUILD_SOURCES}" sources)
    string(REPLACE "\n" "\n " sources "${sources}")
    string(APPEND text "Build-Sources:\n ${sources}\n")
  endif()
  string(APPEND text "Environment:\n SOURCE_DATE_EPOCH=\"$ENV{SOURCE_DATE_EPOCH}\"\n")
  file(WRITE "${path}" "${text}")
endfunction()

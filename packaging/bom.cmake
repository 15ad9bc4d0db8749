# The bill of materials of a package, in CycloneDX JSON 1.5: the tool, with the SHA-256 of the
# binary packed, and each Debian package whose archive the link put into the binary, with its
# version and licence. Included by prebuild.cmake; reads the CPACK_ variables it is given.

# The components that Debian's packages give, by package, "name|SPDX licence expression"; a
# package not named here is listed by its own name, without a licence.
set(bom_known_libsqlite3-dev "SQLite|blessing")
set(bom_known_libabsl-dev "Abseil|Apache-2.0")
set(bom_known_libc6-dev "GNU C Library|LGPL-2.1-or-later")
set(bom_gcc "GPL-3.0-or-later WITH GCC-exception-3.1")
foreach(gcc 12 13 14)
  set(bom_known_libstdc++-${gcc}-dev "GCC's C++ runtime, libstdc++|${bom_gcc}")
  set(bom_known_libgcc-${gcc}-dev "GCC's runtime library, libgcc|${bom_gcc}")
endforeach()

# bom_packages(out): the Debian packages that own the archives whose members the link put into
# the tool, as its map (CPACK_LITHOURS_LINK_MAP) lists them ("/usr/lib/.../libc.a(printf.o)"),
# one "package" each, in byte order; empty where there is no map or no dpkg-query (not a Debian
# build machine).
function(bom_packages out)
  set(packages "")
  find_program(dpkg_query dpkg-query)
  if(dpkg_query AND EXISTS "${CPACK_LITHOURS_LINK_MAP}")
    file(STRINGS "${CPACK_LITHOURS_LINK_MAP}" members REGEX "^/[^ (]+\\.a\\(")
    set(archives "")
    foreach(member IN LISTS members)
      string(REGEX REPLACE "\\(.*" "" archive "${member}")
      file(REAL_PATH "${archive}" archive)
      list(APPEND archives "${archive}")
    endforeach()
    list(REMOVE_DUPLICATES archives)
    foreach(archive IN LISTS archives)
      execute_process(COMMAND "${dpkg_query}" -S "${archive}" OUTPUT_VARIABLE owner
        RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(failed)
        message(FATAL_ERROR "no Debian package owns ${archive}, which the tool links")
      endif()
      string(REGEX REPLACE ":.*" "" owner "${owner}")  # "libc6-dev:amd64: /usr/lib/..."
      list(APPEND packages "${owner}")
    endforeach()
  endif()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# bom_describe(package prefix): of an installed package, ${prefix}_VERSION, _ARCH, _SOURCE and
# _SOURCE_VERSION (the source package it was built from), _NAME and _LICENSE (the package's own
# name and an empty licence where it is not one of the known ones).
macro(bom_describe package prefix)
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
  set(${prefix}_NAME "${package}")
  set(${prefix}_LICENSE "")
  if(DEFINED bom_known_${package})
    string(REPLACE "|" ";" known "${bom_known_${package}}")
    list(GET known 0 ${prefix}_NAME)
    list(GET known 1 ${prefix}_LICENSE)
  endif()
endmacro()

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
  set(comma "")
  foreach(package IN LISTS packages)
    bom_describe(${package} p)
    set(ref "pkg:deb/debian/${package}@${p_VERSION}?arch=${p_ARCH}")
    string(APPEND components "${comma}
    {
      \"type\": \"library\",
      \"bom-ref\": \"${ref}\",
      \"name\": \"${p_NAME}\",
      \"version\": \"${p_VERSION}\",
      \"description\": \"linked into the binary from the Debian package ${package} ${p_VERSION}, built from the source package ${p_SOURCE} ${p_SOURCE_VERSION}\",")
    if(p_LICENSE)
      string(APPEND components "
      \"licenses\": [{ \"expression\": \"${p_LICENSE}\" }],")
    endif()
    string(APPEND components "
      \"purl\": \"${ref}\"
    }")
    string(APPEND refs "${comma}\"${ref}\"")
    set(comma ",")
  endforeach()
  file(WRITE "${path}" "{
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.5\",
  \"serialNumber\": \"urn:uuid:${serial}\",
  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${stamp}\",
    \"component\": {
      \"type\": \"application\",
      \"bom-ref\": \"lithours\",
      \"name\": \"lithours\",
      \"version\": \"${version}\",
      \"description\": \"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\",
      \"licenses\": [{ \"license\": { \"id\": \"MIT\" } }],
      \"hashes\": [{ \"alg\": \"SHA-256\", \"content\": \"${digest}\" }]
    }
  },
  \"components\": [${components}
  ],
  \"dependencies\": [{ \"ref\": \"lithours\", \"dependsOn\": [${refs}] }]
}
")
endfunction()

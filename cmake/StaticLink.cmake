# A fully static link of a program on Linux: the program's own archive, SQLite's and Abseil's
# static archives, the C++ runtime and glibc, and no dynamic section.
#
# Packages name their shared libraries; each archive is looked up beside the library it stands
# for (libabsl_time.so.20220623.0.0 -> libabsl_time.a in the same folder).

# The archive beside the shared library or archive at path, or "" when there is none.
function(lithours_archive_beside path out)
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  string(REGEX REPLACE "\\.(so|dylib)(\\..*)?$|\\.a$" "" stem "${name}")
  if(EXISTS "${dir}/${stem}.a")
    set(${out} "${dir}/${stem}.a" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The file an imported target stands for, in whichever configuration it was packaged.
function(lithours_imported_file target out)
  get_target_property(location ${target} IMPORTED_LOCATION)
  if(NOT location)
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    if(configs)
      list(GET configs 0 config)
      get_target_property(location ${target} IMPORTED_LOCATION_${config})
    endif()
  endif()
  set(${out} "${location}" PARENT_SCOPE)
endfunction()

# Sets out to the static archives of the imported targets given and of every target they link,
# and missing to the libraries that have none. Plain -l flags are kept; Threads::Threads is
# dropped, as glibc's libc.a holds the threads.
function(lithours_static_archives out missing)
  set(archives "")
  set(lost "")
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(item STREQUAL "Threads::Threads" OR item MATCHES "^-Wl,")
      continue()
    elseif(item MATCHES "^-l")
      list(APPEND archives "${item}")
    elseif(TARGET ${item})
      get_target_property(type ${item} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        lithours_imported_file(${item} file)
        lithours_archive_beside("${file}" archive)
        if(archive)
          list(APPEND archives "${archive}")
        else()
          list(APPEND lost "${item} (${file})")
        endif()
      endif()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
      if(links)
        foreach(link IN LISTS links)
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
          list(APPEND queue "${link}")
        endforeach()
      endif()
    endif()
  endwhile()
  set(${out} "${archives}" PARENT_SCOPE)
  set(${missing} "${lost}" PARENT_SCOPE)
endfunction()

# Links target statically from its objects, the archive of lithours_core and the archives of
# SQLite and Abseil's time library; the group lets the archives name each other in any order.
function(lithours_link_static target archives)
  add_dependencies(${target} lithours_core)
  target_link_options(${target} PRIVATE -static)
  target_link_libraries(${target} PRIVATE -Wl,--start-group $<TARGET_FILE:lithours_core>
    ${archives} -Wl,--end-group m)
endfunction()

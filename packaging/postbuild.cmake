# Run by CPack once it has made the packages. A Debian package is an ar archive whose members
# CPack writes with the modes that the umask gives; they are set to rw-r--r-- here, as
# dpkg-deb makes them, so that the package's bytes do not depend on the umask.

cmake_policy(VERSION 3.25)  # CPack runs this script under no policy of the project's

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  # After the 8 bytes of "!<arch>\n", each member: a header of 60 bytes (name 16, date 12,
  # owner 6, group 6, mode 8, size 10, "`\n"), then its bytes, padded to an even length.
  set(at 8)
  while(at LESS size)
    file(READ "${package}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    math(EXPR mode "${at} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 "seek=${mode}" conv=notrunc status=none
      INPUT_FILE "${CMAKE_CURRENT_LIST_DIR}/ar-mode.txt" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot set the modes of ${package}")
    endif()
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()

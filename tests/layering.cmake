# Which rooms each room's sources may include: a room stands on the ones below it and
# never reaches up. Run by CTest as `cmake -DSOURCE_DIR=<tree> -P layering.cmake`; each
# include that breaks the rule is printed with its file and line, and the run fails.
#
# A room's name is its folder; platform/ is the neutral code (the interfaces and the DOS
# rules, no system call), platform/posix/files and platform/posix/terminal the hosts.
cmake_minimum_required(VERSION 3.20)

set(neutral platform)
set(allowed_platform ${neutral})
set(allowed_platform/posix/files ${neutral} platform/posix/files)
set(allowed_platform/posix/terminal ${neutral} platform/posix/terminal)
set(allowed_files ${neutral} files)
set(allowed_layout ${neutral} files layout)
set(allowed_version2 ${neutral} files layout version2)
set(allowed_version3 ${neutral} files layout version3)
set(allowed_console ${neutral} console)
set(allowed_convert ${neutral} files layout version2 version3 convert)
set(allowed_paths ${neutral} platform/posix/files files paths)
set(allowed_show ${neutral} files layout version2 version3 paths show)
set(allowed_cli ${neutral} platform/posix/files platform/posix/terminal files layout version2
    version3 console convert paths show cli)
set(allowed_driver ${neutral} platform/posix/files files layout version2 version3 console
    convert paths driver)
set(rooms platform platform/posix/files platform/posix/terminal files layout version2 version3
    console convert paths show cli driver)

# The room of a path such as "platform/posix/files/x.h" or "cli/x.h".
function(room_of path out)
  if(path MATCHES "^platform/posix/(files|terminal)/")
    set(${out} "platform/posix/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([a-z0-9_]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(broken 0)
foreach(room IN LISTS rooms)
  if(room STREQUAL "platform")
    file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
  else()
    file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^#include [\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include \"([^\"]+)\"")
        room_of("${CMAKE_MATCH_1}" included)
        if(included AND NOT included IN_LIST allowed_${room})
          message("${source}: ${line}: ${room}/ may not include ${included}/")
          math(EXPR broken "${broken} + 1")
        endif()
      elseif(room STREQUAL "platform" AND line MATCHES "^#include <(unistd|fcntl|termios|dirent|sys/[a-z_]+)\\.h>")
        message("${source}: ${line}: the neutral platform/ makes no system call")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken GREATER 0)
  message(FATAL_ERROR "${broken} includes reach up or into the host")
endif()

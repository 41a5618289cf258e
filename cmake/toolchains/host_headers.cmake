# SPDX-License-Identifier: MIT
# Cross builds: the header-only libraries (CLI11, nlohmann-json, date) come from the build machine's
# /usr/include. Only their own folders are offered to the cross compiler, through a root below
# the build tree, never the whole /usr/include (its C library headers would shadow mingw's).
set(_vexmo_host_root ${PROJECT_BINARY_DIR}/host-headers)
foreach(dir CLI nlohmann date)
  if(IS_DIRECTORY /usr/include/${dir} AND NOT EXISTS ${_vexmo_host_root}/include/${dir})
    file(MAKE_DIRECTORY ${_vexmo_host_root}/include)
    file(CREATE_LINK /usr/include/${dir} ${_vexmo_host_root}/include/${dir} SYMBOLIC)
  endif()
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH ${_vexmo_host_root})

# SPDX-License-Identifier: MIT
# Where installed files find each other. Everything is relative to the place a file is installed
# to, so that an install moved as a whole (cmake --install --prefix, DESTDIR staging, a copied
# tree) still works; an absolute CMAKE_INSTALL_<dir> is kept absolute.

# Programs in bin/ find the libraries at run time without ldconfig or LD_LIBRARY_PATH; the
# library finds libtarvel beside it. CMAKE_SKIP_INSTALL_RPATH=ON drops both (distribution
# packages that install into the system's library path).
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEXMO_PROGRAM_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH _vexmo_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VEXMO_PROGRAM_RPATH "$ORIGIN/${_vexmo_bin_to_lib}")
endif()
set(VEXMO_LIBRARY_RPATH "$ORIGIN")

# pkg-config files: prefix from ${pcfiledir}, the directory the .pc file is read from.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEXMO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VEXMO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _vexmo_pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
       "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" _vexmo_pc_to_prefix "${_vexmo_pc_to_prefix}")
  set(VEXMO_PC_PREFIX "\${pcfiledir}/${_vexmo_pc_to_prefix}")
  set(VEXMO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEXMO_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  set(VEXMO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()

# What a static link of the C++ libraries needs beyond the C link a consumer does: the C++
# runtime (libraries the C++ driver adds and the C driver does not) and the thread library.
set(VEXMO_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    string(APPEND VEXMO_PC_LIBS_PRIVATE " -l${lib}")
  endif()
endforeach()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VEXMO_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
string(STRIP "${VEXMO_PC_LIBS_PRIVATE}" VEXMO_PC_LIBS_PRIVATE)

set(VEXMO_PC_TARVEL_REQUIRES "libudev")

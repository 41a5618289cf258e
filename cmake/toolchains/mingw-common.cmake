# SPDX-License-Identifier: MIT
# Shared by the mingw-w64 toolchain files; VEXMO_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${VEXMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXMO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXMO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and winpthread go into each DLL and program, so they need only Windows' own
# DLLs: -static makes the linker take archives only, and Windows' import libraries are archives.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built here run under wine when it is installed (ctest, test discovery): x86_64 ones
# under wine64, i686 ones under Debian's 32-bit loader (wine32). wine_must_print.sh fails a run
# that prints nothing, which is how wine ends a program it cannot start.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  if(VEXMO_MINGW_TRIPLET MATCHES "^x86_64")
    find_program(VEXMO_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_program(VEXMO_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(VEXMO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine_must_print.sh ${VEXMO_WINE})
  endif()
endif()

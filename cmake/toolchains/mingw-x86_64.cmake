# SPDX-License-Identifier: MIT
# Cross build for x86_64 Windows with Debian's mingw-w64 compilers. The posix thread model gives
# std::thread and std::mutex (the win32 model of GCC 12 has neither).
#   cmake -S . -B build-win-x86_64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXMO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

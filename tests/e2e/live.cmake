# SPDX-License-Identifier: MIT
# vexmo live on a walk of about a minute: gpsd started by the test and fed by gpsfake, with a
# fix loss and a receiver restart; and a walk with late answers that ends in an unplug. The
# ten-minute walk is the same script run by hand (bench/RESULTS.md).
find_program(VEXMO_GPSFAKE gpsfake)
find_program(VEXMO_GPSD gpsd PATHS /usr/sbin /sbin)
find_package(Python3 COMPONENTS Interpreter)
if(WIN32 OR NOT Python3_FOUND)
  return()
endif()
if(VEXMO_GPSFAKE AND VEXMO_GPSD)
  add_test(NAME e2e.live_walk
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/live_walk.py
                   $<TARGET_FILE:vexmo> $<TARGET_FILE:vexmo-sim>
                   ${CMAKE_CURRENT_BINARY_DIR}/live_walk --walk-s 60)
  # gpsfake finds gpsd on the PATH.
  set_tests_properties(e2e.live_walk PROPERTIES LABELS e2e TIMEOUT 400
                       ENVIRONMENT "PATH=/usr/sbin:/sbin:$ENV{PATH}")
else()
  message(STATUS "gpsd or gpsfake not found: e2e.live_walk is not built (install-deps.sh)")
endif()
add_test(NAME e2e.live_faults
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/live_walk.py
                 $<TARGET_FILE:vexmo> $<TARGET_FILE:vexmo-sim>
                 ${CMAKE_CURRENT_BINARY_DIR}/live_faults --walk-s 40 --faults)
set_tests_properties(e2e.live_faults PROPERTIES LABELS e2e TIMEOUT 300)

# SPDX-License-Identifier: MIT
# A field week of download, clear, measure and download again, with vexmo download and watch
# against one simulator that lives through it; the test takes readings through libvexmoint.
if(NOT TARGET e2e_support)
  return()
endif()
add_executable(e2e_field_week_test ${CMAKE_CURRENT_LIST_DIR}/field_week_test.cpp)
target_link_libraries(e2e_field_week_test PRIVATE vexmoint e2e_support GTest::gtest_main)
target_compile_definitions(e2e_field_week_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_field_week_test vexmo-sim vexmo)
gtest_discover_tests(e2e_field_week_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

# SPDX-License-Identifier: MIT
# The report's map on a page of its own in headless Chromium (skipped without it); the page and
# its screenshot land in this build folder.
if(NOT TARGET e2e_support)
  return()
endif()
add_executable(e2e_vexmo_map_page_test ${CMAKE_CURRENT_LIST_DIR}/vexmo_map_page_test.cpp)
target_link_libraries(e2e_vexmo_map_page_test PRIVATE e2e_support vexmo_core GTest::gtest_main)
# The SVG readers the report's unit tests use.
target_include_directories(e2e_vexmo_map_page_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/vexmo)
target_compile_definitions(e2e_vexmo_map_page_test PRIVATE
  REPORT_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
gtest_discover_tests(e2e_vexmo_map_page_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

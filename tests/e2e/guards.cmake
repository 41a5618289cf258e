# SPDX-License-Identifier: MIT
# What keeps wrong data out of a folder and data on the instrument: answers later than the
# library's reply window, over a pty and TCP (vexmo download judged by the bytes of every record
# it saves, a run that cannot finish resumed to a whole folder); and clear --verified against an
# instrument whose entry count falls short of its log, holes in its table, refused and lost
# slices, and folders missing or spoiling any of their files.
if(NOT TARGET e2e_support)
  return()
endif()
if(VEXMO_SANITIZE STREQUAL "")
  set(e2e_late_default_runs 24)
else()
  set(e2e_late_default_runs 4)
endif()
add_executable(e2e_late_answers_test ${e2e_dir}/late_answers_test.cpp)
target_link_libraries(e2e_late_answers_test PRIVATE e2e_support GTest::gtest_main Threads::Threads)
target_compile_definitions(e2e_late_answers_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>"
  VEXMO_LATE_DEFAULT_RUNS=${e2e_late_default_runs})
add_dependencies(e2e_late_answers_test vexmo-sim vexmo)
gtest_discover_tests(e2e_late_answers_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 1200)

add_executable(e2e_clear_past_count_test ${e2e_dir}/clear_past_count_test.cpp)
target_link_libraries(e2e_clear_past_count_test PRIVATE e2e_support GTest::gtest_main)
target_include_directories(e2e_clear_past_count_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_compile_definitions(e2e_clear_past_count_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_clear_past_count_test vexmo-sim vexmo)
gtest_discover_tests(e2e_clear_past_count_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 300)

add_executable(e2e_clock_moved_test ${e2e_dir}/clock_moved_test.cpp)
target_link_libraries(e2e_clock_moved_test PRIVATE e2e_support GTest::gtest_main)
target_include_directories(e2e_clock_moved_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_compile_definitions(e2e_clock_moved_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_clock_moved_test vexmo-sim vexmo)
gtest_discover_tests(e2e_clock_moved_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 300)

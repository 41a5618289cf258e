# SPDX-License-Identifier: MIT
# End-to-end: the built vexmoint-test inside the simulator's USB testbed. Its printout is compared
# with hand-checked files, and a soak runs many downloads through transmission faults, judging
# both vexmoint-test's printout and the record bytes that e2e_record_fetch saves.
if(NOT UMOCKDEV_FOUND)
  message(STATUS "umockdev not found: no end-to-end tests")
  return()
endif()

set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(e2e_support STATIC ${e2e_dir}/run_program.cpp ${e2e_dir}/soak_check.cpp)
target_include_directories(e2e_support PUBLIC ${e2e_dir})

# The sanitizer builds run a shorter soak unless VEXMO_SOAK_RUNS asks for more.
if(VEXMO_SANITIZE STREQUAL "")
  set(e2e_soak_default_runs 200)
else()
  set(e2e_soak_default_runs 20)
endif()

# Downloads the records through the public API alone and saves their bytes for the soak's judge.
add_executable(e2e_record_fetch ${e2e_dir}/record_fetch.cpp)
target_link_libraries(e2e_record_fetch PRIVATE vexmoint)

foreach(name download_output soak)
  add_executable(e2e_${name}_test ${e2e_dir}/${name}_test.cpp)
  target_link_libraries(e2e_${name}_test PRIVATE e2e_support GTest::gtest_main Threads::Threads)
  target_compile_definitions(e2e_${name}_test PRIVATE
    VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
    VEXMOINT_TEST_PATH="$<TARGET_FILE:vexmoint-test>"
    E2E_RECORD_FETCH_PATH="$<TARGET_FILE:e2e_record_fetch>"
    E2E_EXPECTED_DIR="${e2e_dir}/expected"
    VEXMO_SOAK_DEFAULT_RUNS=${e2e_soak_default_runs})
  add_dependencies(e2e_${name}_test vexmo-sim vexmoint-test e2e_record_fetch)
endforeach()

gtest_discover_tests(e2e_download_output_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600)
# Each run is bounded by the test itself; this bounds the whole soak.
gtest_discover_tests(e2e_soak_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 1800)

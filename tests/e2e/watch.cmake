# SPDX-License-Identifier: MIT
# vexmo watch against two simulated USB instruments, one of them unplugged and plugged in again,
# and against a TCP simulator that starts after the watch.
add_executable(e2e_vexmo_watch_test ${e2e_dir}/vexmo_watch_test.cpp)
target_link_libraries(e2e_vexmo_watch_test PRIVATE e2e_support GTest::gtest_main)
target_compile_definitions(e2e_vexmo_watch_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_vexmo_watch_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_watch_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

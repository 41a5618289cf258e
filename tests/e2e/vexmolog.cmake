# SPDX-License-Identifier: MIT
# libvexmolog's C ABI against the simulator over TCP, in-process: downloads (two at once on two
# threads among them), the reads on an open connection, folders read back, record decoding.
if(NOT TARGET e2e_support)
  return()
endif()
add_executable(e2e_vexmolog_abi_test ${CMAKE_CURRENT_LIST_DIR}/vexmolog_abi_test.cpp)
target_link_libraries(e2e_vexmolog_abi_test PRIVATE vexmolog vexmoint vexmo_records e2e_support
                      GTest::gtest_main Threads::Threads OpenSSL::Crypto)
target_include_directories(e2e_vexmolog_abi_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_compile_definitions(e2e_vexmolog_abi_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_vexmolog_abi_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmolog_abi_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

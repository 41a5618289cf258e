# SPDX-License-Identifier: MIT
# End-to-end: the built programs inside the simulator's USB testbed, or beside it over TCP and a
# pty. vexmoint-test's printout is compared with hand-checked files; vexmo's downloads with the
# simulator's saved log, byte for byte; and a soak runs many downloads through transmission
# faults, judging both vexmoint-test's printout and the record bytes that vexmo download saves.
if(NOT UMOCKDEV_FOUND)
  message(STATUS "umockdev not found: no end-to-end tests")
  return()
endif()

set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(e2e_support STATIC ${e2e_dir}/run_program.cpp ${e2e_dir}/soak_check.cpp
                               ${e2e_dir}/sim_logs.cpp)
target_include_directories(e2e_support PUBLIC ${e2e_dir})
target_link_libraries(e2e_support PUBLIC GTest::gtest)

# The sanitizer builds run a shorter soak unless VEXMO_SOAK_RUNS asks for more.
if(VEXMO_SANITIZE STREQUAL "")
  set(e2e_soak_default_runs 200)
else()
  set(e2e_soak_default_runs 20)
endif()

foreach(name download_output soak vexmo)
  add_executable(e2e_${name}_test ${e2e_dir}/${name}_test.cpp)
  target_link_libraries(e2e_${name}_test PRIVATE e2e_support GTest::gtest_main Threads::Threads)
  target_compile_definitions(e2e_${name}_test PRIVATE
    VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
    VEXMOINT_TEST_PATH="$<TARGET_FILE:vexmoint-test>"
    VEXMO_PATH="$<TARGET_FILE:vexmo>"
    E2E_EXPECTED_DIR="${e2e_dir}/expected"
    VEXMO_SOAK_DEFAULT_RUNS=${e2e_soak_default_runs})
  add_dependencies(e2e_${name}_test vexmo-sim vexmoint-test vexmo)
endforeach()

# vexmo's files are checked with a SHA-256 and a JSON reader of their own.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(e2e_vexmo_test PRIVATE OpenSSL::Crypto)
target_include_directories(e2e_vexmo_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})

gtest_discover_tests(e2e_download_output_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)
gtest_discover_tests(e2e_vexmo_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

# vexmo report: the page read back against the record files, and rendered by headless Chromium
# (skipped without it); the screenshot lands in this build folder.
add_executable(e2e_vexmo_report_test ${e2e_dir}/vexmo_report_test.cpp)
target_link_libraries(e2e_vexmo_report_test PRIVATE e2e_support GTest::gtest_main)
target_include_directories(e2e_vexmo_report_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_compile_definitions(e2e_vexmo_report_test PRIVATE VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
  VEXMO_PATH="$<TARGET_FILE:vexmo>" REPORT_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(e2e_vexmo_report_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_report_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)
# Writes into a download folder under attack: links, devices, damage, two writers, signals.
add_executable(e2e_vexmo_folder_safety_test ${e2e_dir}/vexmo_folder_safety_test.cpp)
target_link_libraries(e2e_vexmo_folder_safety_test PRIVATE e2e_support GTest::gtest_main
                      Threads::Threads OpenSSL::Crypto)
target_include_directories(e2e_vexmo_folder_safety_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_compile_definitions(e2e_vexmo_folder_safety_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_vexmo_folder_safety_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_folder_safety_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

# vexmo on hostile folders: links, FIFOs, oversized and deeply nested files, escape sequences.
add_executable(e2e_vexmo_hostile_input_test ${e2e_dir}/vexmo_hostile_input_test.cpp)
target_link_libraries(e2e_vexmo_hostile_input_test PRIVATE e2e_support GTest::gtest_main)
target_compile_definitions(e2e_vexmo_hostile_input_test PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_vexmo_hostile_input_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_hostile_input_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 900)
# Each run is bounded by the test itself; this bounds the whole soak.
gtest_discover_tests(e2e_soak_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS soak TIMEOUT 1800)

# UTC times and positions: geotag against known tracks, its files read back by GDAL's ogrinfo
# where it is installed.
add_executable(e2e_vexmo_geotag_test ${e2e_dir}/vexmo_geotag_test.cpp)
target_link_libraries(e2e_vexmo_geotag_test PRIVATE e2e_support GTest::gtest_main)
target_include_directories(e2e_vexmo_geotag_test SYSTEM PRIVATE ${VEXMO_JSON_INCLUDE})
target_include_directories(e2e_vexmo_geotag_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/vexmo) # svg_read.h
target_compile_definitions(e2e_vexmo_geotag_test PRIVATE VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
  VEXMO_PATH="$<TARGET_FILE:vexmo>" REPORT_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
find_program(VEXMO_OGRINFO ogrinfo)
if(VEXMO_OGRINFO)
  target_compile_definitions(e2e_vexmo_geotag_test PRIVATE OGRINFO_PATH="${VEXMO_OGRINFO}")
endif()
add_dependencies(e2e_vexmo_geotag_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_geotag_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

# readings.xlsx read back by LibreOffice (two locales), openpyxl and pandas, and readings.gpkg by
# ogrinfo and GDAL's Python bindings, with Debian's python3, whose openpyxl, pandas and GDAL
# install-deps.sh installs.
find_package(SQLite3 QUIET)
if(TARGET PkgConfig::XLSXWRITER AND SQLite3_FOUND)
  add_executable(e2e_vexmo_user_files_test ${e2e_dir}/vexmo_user_files_test.cpp)
  target_link_libraries(e2e_vexmo_user_files_test PRIVATE e2e_support GTest::gtest_main)
  target_compile_definitions(e2e_vexmo_user_files_test PRIVATE
    VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>" VEXMO_PATH="$<TARGET_FILE:vexmo>"
    DEBIAN_PYTHON="/usr/bin/python3" CHECK_WORKBOOK_PY="${e2e_dir}/check_workbook.py"
    CHECK_GEOPACKAGE_PY="${e2e_dir}/check_geopackage.py")
  find_program(VEXMO_SOFFICE soffice)
  if(VEXMO_SOFFICE)
    target_compile_definitions(e2e_vexmo_user_files_test PRIVATE SOFFICE_PATH="${VEXMO_SOFFICE}")
  endif()
  if(VEXMO_OGRINFO)
    target_compile_definitions(e2e_vexmo_user_files_test PRIVATE OGRINFO_PATH="${VEXMO_OGRINFO}")
  endif()
  add_dependencies(e2e_vexmo_user_files_test vexmo-sim vexmo)
  gtest_discover_tests(e2e_vexmo_user_files_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS e2e TIMEOUT 600)
endif()

# vexmo's standard input and output as scripts use them.
add_executable(e2e_vexmo_streams_test ${e2e_dir}/vexmo_streams_test.cpp)
target_link_libraries(e2e_vexmo_streams_test PRIVATE e2e_support GTest::gtest_main)
target_compile_definitions(e2e_vexmo_streams_test PRIVATE VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
  VEXMO_PATH="$<TARGET_FILE:vexmo>")
add_dependencies(e2e_vexmo_streams_test vexmo-sim vexmo)
gtest_discover_tests(e2e_vexmo_streams_test TEST_PREFIX e2e. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600)

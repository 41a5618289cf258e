# SPDX-License-Identifier: MIT
# Transport tests: real links (ptys, TCP loopback, a umockdev USB testbed), no fakes.
set(tarvel_dir ${CMAKE_CURRENT_LIST_DIR})

# Pure parts of the transport, linked in directly.
add_executable(tarvel_strings_test ${tarvel_dir}/tarvel_strings_test.cpp)
target_link_libraries(tarvel_strings_test PRIVATE tarvel_objects GTest::gtest_main)
gtest_discover_tests(tarvel_strings_test TEST_PREFIX tarvel. DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 60)

foreach(name serial ident answers walk tcp)
  add_executable(tarvel_${name}_test ${tarvel_dir}/tarvel_${name}_test.cpp)
  target_link_libraries(tarvel_${name}_test PRIVATE tarvel GTest::gtest_main Threads::Threads)
  gtest_discover_tests(tarvel_${name}_test TEST_PREFIX tarvel. DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 120)
endforeach()

# The testbed needs umockdev's preload: every run goes through umockdev-wrapper.
if(UMOCKDEV_FOUND)
  find_program(UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
  add_executable(tarvel_usb_test ${tarvel_dir}/tarvel_usb_test.cpp)
  target_link_libraries(tarvel_usb_test PRIVATE tarvel PkgConfig::UMOCKDEV GTest::gtest_main)
  set(usb_runner ${UMOCKDEV_WRAPPER})
  if(VEXMO_SANITIZE STREQUAL "address")
    # the preload comes before the sanitizer runtime, for the listing of the tests too
    set(usb_runner env ASAN_OPTIONS=verify_asan_link_order=0 ${UMOCKDEV_WRAPPER})
  endif()
  set_target_properties(tarvel_usb_test PROPERTIES CROSSCOMPILING_EMULATOR "${usb_runner}")
  gtest_discover_tests(tarvel_usb_test TEST_PREFIX tarvel. DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS integration TIMEOUT 120)
endif()

# Bluetooth against a mocked BlueZ on a private bus (python3-dbusmock and dbus-daemon; the tests
# skip without them). Linked to the objects for the pure RFCOMM address building.
if(TARVEL_BLUETOOTH)
  add_executable(tarvel_bt_test ${tarvel_dir}/tarvel_bt_test.cpp)
  target_link_libraries(tarvel_bt_test PRIVATE tarvel_objects GTest::gtest_main Threads::Threads)
  target_compile_definitions(tarvel_bt_test PRIVATE
                             TARVEL_BT_MOCK_TEMPLATE="${tarvel_dir}/tarvel_bt_bluez_mock.py")
  gtest_discover_tests(tarvel_bt_test TEST_PREFIX tarvel. DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS integration TIMEOUT 120)
endif()

# SPDX-License-Identifier: MIT
# Simulator tests: the protocol core and link session in-process, the built vexmo-sim through
# its front ends. One executable per sim_*.cpp file.
set(sim_test_sources
  sim_frame_reader.cpp
  sim_instrument.cpp
  sim_file_read.cpp
  sim_log_gen.cpp
  sim_field_week.cpp
  sim_log_folder.cpp
  sim_faults.cpp
  sim_options.cpp
  sim_link_session.cpp
  sim_front_ends.cpp)
foreach(src ${sim_test_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  target_link_libraries(${name} PRIVATE vexmo_sim_link GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 120)
endforeach()

# Lists USB instruments with libudev and asks the first one for its serial number, as a host
# program inside the simulator's testbed would.
add_executable(sim_usb_client ${CMAKE_CURRENT_SOURCE_DIR}/sim_usb_client.cpp)
target_link_libraries(sim_usb_client PRIVATE vexmo_sim_core PkgConfig::UDEV)

# The same through the transport library: its USB watch sees an unplug and a re-plug.
add_executable(sim_usb_watch ${CMAKE_CURRENT_SOURCE_DIR}/sim_usb_watch.cpp)
target_link_libraries(sim_usb_watch PRIVATE vexmo_sim_core tarvel Threads::Threads)

add_dependencies(sim_front_ends vexmo-sim sim_usb_client sim_usb_watch)
target_compile_definitions(sim_front_ends PRIVATE
  VEXMO_SIM_PATH="$<TARGET_FILE:vexmo-sim>"
  SIM_USB_CLIENT_PATH="$<TARGET_FILE:sim_usb_client>"
  SIM_USB_WATCH_PATH="$<TARGET_FILE:sim_usb_watch>"
  SIM_HAS_USB=$<BOOL:${UMOCKDEV_FOUND}>)

# SPDX-License-Identifier: MIT
# The CMake package: find_package(vexmoint CONFIG) gives vexmoint::vexmoint, vexmoint::tarvel
# and vexmoint::vexmolog.
include(CMakePackageConfigHelpers)

set(VEXMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexmoint)
install(EXPORT vexmointTargets NAMESPACE vexmoint:: DESTINATION ${VEXMO_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexmointConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vexmointConfig.cmake
                              INSTALL_DESTINATION ${VEXMO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexmointConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexmointConfig.cmake
              ${PROJECT_BINARY_DIR}/vexmointConfigVersion.cmake
        DESTINATION ${VEXMO_CMAKE_DIR})

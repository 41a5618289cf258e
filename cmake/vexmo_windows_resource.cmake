# SPDX-License-Identifier: MIT
# vexmo_windows_resource(<program target> <description>): gives a Windows program the project's
# icon and a version resource (the project's version), so Explorer, the Start-menu links and
# the Uninstall entry show them. Nothing on other systems.
function(vexmo_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VEXMO_RC_NAME ${target})
  set(VEXMO_RC_DESCRIPTION "${description}")
  set(VEXMO_RC_ICON ${PROJECT_SOURCE_DIR}/src/win32/vexmo.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/win32/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres does not see the icon as an input of its own.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${VEXMO_RC_ICON})
endfunction()

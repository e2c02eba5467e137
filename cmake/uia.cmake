# UI Automation client declarations for the Windows build. A toolchain whose SDK declares
# IUIAutomation is used as it is; otherwise the header is generated at build time with widl
# from the IDL that Wine's development package installs (no platform header is kept here).

include(cmake/spawn_probe.cmake)

if(NOT WIN32)
  return()
endif()

include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <windows.h>
#include <uiautomationclient.h>
int main() { IUIAutomation* automation = nullptr; return automation == nullptr ? 0 : 1; }"
  VISTREL_SDK_HAS_UIAUTOMATION)
if(VISTREL_SDK_HAS_UIAUTOMATION)
  return()
endif()

find_program(VISTREL_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
find_path(VISTREL_UIA_IDL_DIR uiautomationclient.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(uia_generated "${PROJECT_BINARY_DIR}/generated/uia")
set(uia_headers "${uia_generated}/uiautomationcore.h" "${uia_generated}/uiautomationclient.h")
add_custom_command(
  OUTPUT ${uia_headers}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${uia_generated}"
  COMMAND "${VISTREL_WIDL}" -h -I "${VISTREL_UIA_IDL_DIR}"
          -o "${uia_generated}/uiautomationcore.h" "${VISTREL_UIA_IDL_DIR}/uiautomationcore.idl"
  COMMAND "${VISTREL_WIDL}" -h -I "${VISTREL_UIA_IDL_DIR}"
          -o "${uia_generated}/uiautomationclient.h" "${VISTREL_UIA_IDL_DIR}/uiautomationclient.idl"
  DEPENDS "${VISTREL_UIA_IDL_DIR}/uiautomationcore.idl"
          "${VISTREL_UIA_IDL_DIR}/uiautomationclient.idl"
  COMMENT "Generating the UI Automation headers with widl"
  VERBATIM)
add_custom_target(vistrel_uia_headers ALL DEPENDS ${uia_headers})
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/native/os/uia_win32.cpp" PROPERTIES
  INCLUDE_DIRECTORIES "${uia_generated}"
  OBJECT_DEPENDS "${uia_headers}")

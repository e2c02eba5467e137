# One static library per module under src/<name>, one test executable from its *_test.cpp files.
# Sources named *_win32.cpp build only for Windows, *_linux.cpp only for Linux, *_posix.cpp for
# every other system (the same for *_win32_test.cpp and so on); main.cpp stays out of the library.
#
#   vistrel_module(<name> [DEPS <module>...] [LIBS <target>...] [WIN32_LIBS <system library>...])
#
# DEPS names the modules below this one, LIBS the third-party targets it uses, and WIN32_LIBS
# the Windows system libraries its *_win32.cpp files call (ws2_32, iphlpapi, ...), linked in the
# Windows build only. All three reach the module's dependents and its test executable.

set(VISTREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Werror)
if(MSVC)
  set(VISTREL_WARNINGS /W4 /WX /utf-8)
endif()

function(vistrel_filter_os out)
  set(kept)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "_win32(_test)?\\.cpp$" AND NOT WIN32)
      continue()
    elseif(file MATCHES "_linux(_test)?\\.cpp$" AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
      continue()
    elseif(file MATCHES "_posix(_test)?\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND kept "${file}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

function(vistrel_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;WIN32_LIBS" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/src/${name}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(lib_sources)
  set(test_sources)
  foreach(file IN LISTS all_sources)
    if(file MATCHES "_test\\.cpp$")
      list(APPEND test_sources "${file}")
    elseif(NOT file MATCHES "/main\\.cpp$")
      list(APPEND lib_sources "${file}")
    endif()
  endforeach()
  vistrel_filter_os(lib_sources ${lib_sources})
  vistrel_filter_os(test_sources ${test_sources})
  if(NOT lib_sources)
    return()
  endif()

  set(target vistrel_${name})
  add_library(${target} STATIC ${lib_sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${VISTREL_WARNINGS})
  foreach(dep IN LISTS M_DEPS)
    if(TARGET vistrel_${dep})
      target_link_libraries(${target} PUBLIC vistrel_${dep})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS} vistrel::threads)
  if(WIN32)
    target_link_libraries(${target} PUBLIC ${M_WIN32_LIBS})
  endif()
  if(COMMAND vistrel_module_extra_${name})
    cmake_language(CALL vistrel_module_extra_${name} ${target})
  endif()

  if(VISTREL_TESTS AND test_sources)
    add_executable(${target}_test ${test_sources} ${VISTREL_TEST_SUPPORT_SOURCES})
    target_compile_options(${target}_test PRIVATE ${VISTREL_WARNINGS})
    target_include_directories(${target}_test PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target}_test PRIVATE
      VISTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VISTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${target}_test PRIVATE ${target} vistrel::gtest)
    vistrel_register_test(${target}_test)
  endif()
endfunction()

# Linux discovers each test case; the Windows build registers one entry per executable so that
# Wine starts once per module.
function(vistrel_register_test target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# The Windows build takes fmt header-only from the Debian package's headers (staged into the
# build tree so that no other host header is visible), GoogleTest from the sources of
# Debian's googletest package, and PCRE2 from scripts/build-pcre2-windows.

set(staged "${PROJECT_BINARY_DIR}/staged-include")
file(MAKE_DIRECTORY "${staged}")
if(NOT EXISTS "${staged}/fmt")
  file(CREATE_LINK /usr/include/fmt "${staged}/fmt" SYMBOLIC)
endif()

add_library(vistrel::fmt INTERFACE IMPORTED)
target_include_directories(vistrel::fmt INTERFACE "${staged}")
target_compile_definitions(vistrel::fmt INTERFACE FMT_HEADER_ONLY)

set(VISTREL_PCRE2_WINDOWS_PREFIX "${PROJECT_SOURCE_DIR}/build/pcre2-windows" CACHE PATH
    "Install prefix of the cross-built PCRE2")
if(NOT EXISTS "${VISTREL_PCRE2_WINDOWS_PREFIX}/lib/libpcre2-8.a")
  message(FATAL_ERROR "No cross-built PCRE2 in ${VISTREL_PCRE2_WINDOWS_PREFIX}: "
                      "run scripts/build-pcre2-windows (scripts/setup does)")
endif()
add_library(vistrel::pcre2 INTERFACE IMPORTED)
target_include_directories(vistrel::pcre2 INTERFACE "${VISTREL_PCRE2_WINDOWS_PREFIX}/include")
target_link_libraries(vistrel::pcre2 INTERFACE "${VISTREL_PCRE2_WINDOWS_PREFIX}/lib/libpcre2-8.a")
target_compile_definitions(vistrel::pcre2 INTERFACE PCRE2_STATIC)

if(VISTREL_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  add_library(vistrel::gtest INTERFACE IMPORTED)
  target_link_libraries(vistrel::gtest INTERFACE gtest_main gmock)
endif()

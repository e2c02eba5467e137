# Third-party libraries behind vistrel:: aliases, so that the module files do not care whether
# they come from the system (Linux) or from the cross build (Windows).

find_package(Threads REQUIRED)
add_library(vistrel::threads INTERFACE IMPORTED)
target_link_libraries(vistrel::threads INTERFACE Threads::Threads)

if(VISTREL_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined"; every finding stops the program.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(cmake/windows-deps.cmake)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  add_library(vistrel::pcre2 INTERFACE IMPORTED)
  target_link_libraries(vistrel::pcre2 INTERFACE PkgConfig::PCRE2)

  find_package(fmt REQUIRED)
  add_library(vistrel::fmt INTERFACE IMPORTED)
  target_link_libraries(vistrel::fmt INTERFACE fmt::fmt)

  if(VISTREL_TESTS)
    find_package(GTest REQUIRED)
    add_library(vistrel::gtest INTERFACE IMPORTED)
    target_link_libraries(vistrel::gtest INTERFACE GTest::gtest_main GTest::gmock)
  endif()
endif()
include(cmake/uia.cmake)
include(cmake/embed.cmake)
include(cmake/kill_at_call.cmake)

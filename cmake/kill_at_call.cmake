# The library that the SQLite crash tests preload into the sqlite3 tool to kill it at a chosen
# call (Linux only: it relies on LD_PRELOAD), built beside the native test executable.

function(vistrel_add_kill_at_call)
  if(NOT TARGET vistrel_native_test)
    return()
  endif()
  add_library(vistrel_kill_at_call MODULE "${PROJECT_SOURCE_DIR}/tests/support/kill_at_call.cpp")
  # Preloaded into programs built without sanitizers, so it is built without them as well.
  set_target_properties(vistrel_kill_at_call PROPERTIES
    PREFIX ""
    COMPILE_OPTIONS "${VISTREL_WARNINGS}"
    LINK_OPTIONS ""
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  target_link_libraries(vistrel_kill_at_call PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(vistrel_native_test vistrel_kill_at_call)
endfunction()

if(VISTREL_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  cmake_language(DEFER CALL vistrel_add_kill_at_call)
endif()

# The child program of the Windows spawn tests, built beside the native and cli test executables
# (Linux tests start the system's shell instead). The cli tests also run the program itself.

function(vistrel_add_spawn_probe)
  if(NOT TARGET vistrel_native_test)
    return()
  endif()
  add_executable(vistrel_spawn_probe "${PROJECT_SOURCE_DIR}/tests/support/spawn_probe.cpp")
  target_compile_options(vistrel_spawn_probe PRIVATE ${VISTREL_WARNINGS})
  target_link_libraries(vistrel_spawn_probe PRIVATE shell32)
  add_dependencies(vistrel_native_test vistrel_spawn_probe)
  if(TARGET vistrel_cli_test)
    add_dependencies(vistrel_cli_test vistrel_spawn_probe vistrel)
  endif()
endfunction()

# The test executable exists only once every module is defined.
if(WIN32 AND VISTREL_TESTS)
  cmake_language(DEFER CALL vistrel_add_spawn_probe)
endif()

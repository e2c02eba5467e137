# The CDP collector's page scripts, src/cdp/scripts/*.js, compiled into the binary: each file
# becomes a std::string_view constant named after it ("dom_walker.js" -> DOM_WALKER_SCRIPT) in
# a generated cdp/page_scripts.hpp and .cpp, remade whenever a script changes.
#
# Included from dependencies.cmake, this file defines the module hook; run with -P it writes
# the generated files (EMBED_OUT_DIR, EMBED_INPUTS).

if(CMAKE_SCRIPT_MODE_FILE)
  set(header "#pragma once\n\n// Generated from src/cdp/scripts/*.js; do not edit.\n\n")
  string(APPEND header "#include <string_view>\n\nnamespace vistrel::cdp {\n\n")
  set(source "// Generated from src/cdp/scripts/*.js; do not edit.\n\n")
  string(APPEND source "#include \"cdp/page_scripts.hpp\"\n\nnamespace vistrel::cdp {\n\n")
  foreach(input IN LISTS EMBED_INPUTS)
    get_filename_component(stem "${input}" NAME_WE)
    string(TOUPPER "${stem}_SCRIPT" constant)
    file(READ "${input}" script)
    string(STRIP "${script}" script)
    if(script MATCHES "\\)vistrel_js\"")
      message(FATAL_ERROR "${input} holds the raw-string delimiter")
    endif()
    string(APPEND header "extern const std::string_view ${constant};\n")
    string(APPEND source "const std::string_view ${constant} = R\"vistrel_js(${script})vistrel_js\";\n\n")
  endforeach()
  string(APPEND header "\n}  // namespace vistrel::cdp\n")
  string(APPEND source "}  // namespace vistrel::cdp\n")
  file(MAKE_DIRECTORY "${EMBED_OUT_DIR}/cdp")
  file(WRITE "${EMBED_OUT_DIR}/cdp/page_scripts.hpp.new" "${header}")
  file(WRITE "${EMBED_OUT_DIR}/cdp/page_scripts.cpp.new" "${source}")
  foreach(name page_scripts.hpp page_scripts.cpp)
    file(COPY_FILE "${EMBED_OUT_DIR}/cdp/${name}.new" "${EMBED_OUT_DIR}/cdp/${name}" ONLY_IF_DIFFERENT)
    file(REMOVE "${EMBED_OUT_DIR}/cdp/${name}.new")
  endforeach()
  return()
endif()

set(VISTREL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vistrel_module_extra_cdp target)
  file(GLOB scripts CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/cdp/scripts/*.js")
  set(out_dir "${PROJECT_BINARY_DIR}/generated")
  set(outputs "${out_dir}/cdp/page_scripts.hpp" "${out_dir}/cdp/page_scripts.cpp")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DEMBED_OUT_DIR=${out_dir}" "-DEMBED_INPUTS=${scripts}"
            -P "${VISTREL_EMBED_SCRIPT}"
    DEPENDS ${scripts} "${VISTREL_EMBED_SCRIPT}"
    COMMENT "Embedding the CDP page scripts"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_dir}/cdp/page_scripts.cpp")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()

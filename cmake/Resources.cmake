# Resources compiled into modules by dovrc (platform/rc); resource.h documents the formats.
#
#   navdov_add_resources(<target> <script.rc> [CONFIGURE])
#     embeds the script's resources into <target> as its hidden table kModuleResources. With
#     CONFIGURE the script is first configured (@VAR@ only): @PROJECT_VERSION@ gives the build's
#     version, and @NAVDOV_RESOURCE_DIR@ the script's own folder, for the files it names.
#   navdov_add_language_library(<target> BASE <base> LANG <xx> STRINGS <file.txt>)
#     builds the language library ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/lang/<base>.<xx>.so whose
#     only export is the table DovResourceTable.

function(_navdov_dovrc mode input output)
  cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  add_custom_command(
    OUTPUT ${output}
    COMMAND dovrc ${mode} ${input} ${output} ${output}.d
    DEPENDS dovrc ${input}
    DEPFILE ${output}.d
    COMMENT "Compiling resources of ${input}"
    VERBATIM)
endfunction()

function(navdov_add_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CONFIGURE" "" "")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  if(arg_CONFIGURE)
    cmake_path(ABSOLUTE_PATH script BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET script PARENT_PATH NAVDOV_RESOURCE_DIR)
    cmake_path(GET script FILENAME script_name)
    set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources/${script_name})
    configure_file(${script} ${configured} @ONLY)
    set(script ${configured})
  endif()
  _navdov_dovrc(module ${script} ${output})
  target_sources(${target} PRIVATE ${output})
endfunction()

function(navdov_add_language_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE;LANG;STRINGS" "")
  if(NOT arg_BASE OR NOT arg_LANG OR NOT arg_STRINGS)
    message(FATAL_ERROR "navdov_add_language_library(${target}) needs BASE, LANG and STRINGS")
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_BASE}.${arg_LANG}.cpp)
  _navdov_dovrc(language ${arg_STRINGS} ${output})
  add_library(${target} MODULE ${output})
  # The table's types come from the platform's header; the library links nothing of it.
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:dovplatform,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${arg_BASE}.${arg_LANG}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/lang)
  navdov_warnings(${target})
  # Installation picks the language libraries of the bases it installs.
  set_property(GLOBAL APPEND PROPERTY NAVDOV_LANGUAGE_LIBRARIES_${arg_BASE} ${target})
endfunction()

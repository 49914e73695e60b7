# The project's one version number is project(VERSION) in the top CMakeLists. It reaches the
# programs through the header navdov/Version.h of the interface target navdov_version, and the
# plug-in's version resource through its configured resource script (navdov_add_resources ...
# CONFIGURE); the packages and the package files take PROJECT_VERSION directly.

set(NAVDOV_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
  ${NAVDOV_GENERATED_INCLUDE_DIR}/navdov/Version.h @ONLY)
add_library(navdov_version INTERFACE)
target_include_directories(navdov_version INTERFACE
  $<BUILD_INTERFACE:${NAVDOV_GENERATED_INCLUDE_DIR}>)

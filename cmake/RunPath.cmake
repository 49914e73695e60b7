# Run paths of every program and library of the project.
#
# The build tree has the installed layout (programs in bin/, libraries in lib/, language
# libraries in lib/lang/), so each binary is linked once with run paths relative to its own
# folder ("$ORIGIN/../lib" for a program in bin/) and is never rewritten at install time. The
# same binary then runs from the build tree, from any install prefix and from the Debian package.
#
# "$ORIGIN" is the folder of the binary itself, resolved by the dynamic linker; it never means the
# current folder. An empty entry (as CMake leaves when it pads a build run path for rewriting at
# install time), "." or any other relative entry would make the dynamic linker search the current
# folder, so that a library planted in a project folder would run inside a program started there.
# Such entries are never written, and the test runpath_build_tree checks every binary.
#
#   navdov_set_run_paths()
#     called once at the end of the top CMakeLists: gives every executable, shared and module
#     library of the project the run paths to the folders of the project's shared libraries it
#     links (directly or through the interfaces of the libraries it links).

function(navdov_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    navdov_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The folder a target's binary is written to.
function(_navdov_output_dir target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The project's shared libraries that a target links, directly or through the interfaces of the
# libraries it links (a shared library's public dependencies are linked by its users too).
function(navdov_linked_shared_libraries target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending)
  endif()
  set(seen)
  set(libraries)
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND libraries ${item})
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

function(navdov_set_run_paths)
  navdov_all_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    _navdov_output_dir(${target} own_dir)
    navdov_linked_shared_libraries(${target} libraries)
    set(library_dirs)
    foreach(library ${libraries})
      _navdov_output_dir(${library} dir)
      list(APPEND library_dirs ${dir})
    endforeach()
    list(REMOVE_DUPLICATES library_dirs)
    get_target_property(run_paths ${target} INSTALL_RPATH)
    if(NOT run_paths)
      set(run_paths)
    endif()
    foreach(dir ${library_dirs})
      file(RELATIVE_PATH relative ${own_dir} ${dir})
      if(relative STREQUAL "")
        list(APPEND run_paths "$ORIGIN")
      else()
        list(APPEND run_paths "$ORIGIN/${relative}")
      endif()
    endforeach()
    foreach(entry ${run_paths})
      if(NOT entry MATCHES "^\\$ORIGIN(/|$)")
        message(FATAL_ERROR "${target}: run path entry \"${entry}\" is not relative to $ORIGIN")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES run_paths)
    set_target_properties(${target} PROPERTIES
      INSTALL_RPATH "${run_paths}"
      BUILD_WITH_INSTALL_RPATH ON)
  endforeach()
endfunction()

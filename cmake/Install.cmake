# The installed layout, the same as the build tree's, so that the run paths ($ORIGIN-relative,
# see RunPath.cmake) and the folders the programs derive from their own place hold in both:
#
#   bin/navdov                                the host; finds the plug-in in ../lib
#   lib/NavDovConfig.so, lib/lib*.so          the plug-in, the component and the libraries
#   lib/navdov-serve.so                       the workbench server, loaded by navdov serve
#   lib/lang/navdovconfig.<xx>.so             the plug-in's language libraries (lang next to it)
#   share/navdov/components/, share/navdov/help/   the component registry and the help
#   include/navdov/, lib/cmake/dovobjmodel/, lib/pkgconfig/dovobjmodel.pc
#                                              the object model for programs built against it
#
# Folders are fixed, not the platform's multiarch library folder: the programs find what they
# load relative to themselves.
#
#   navdov_install_layout()
#     called once at the end of the top CMakeLists, when every target is known.

include(CMakePackageConfigHelpers)

set(NAVDOV_INSTALL_PROGRAMS navdov)
# Loaded at run time by name, so no link names them.
set(NAVDOV_INSTALL_LOADED NavDovConfig dovtranslation navdov_serve)
# Base names of the language libraries to install (navdov_add_language_library BASE).
set(NAVDOV_INSTALL_LANGUAGE_BASES navdovconfig)
# The library offered to other programs, with its headers, package config and pkg-config file.
set(NAVDOV_INSTALL_DEVELOPMENT_LIBRARY dovobjmodel)

function(_navdov_existing out)
  set(existing)
  foreach(target ${ARGN})
    if(TARGET ${target})
      list(APPEND existing ${target})
    endif()
  endforeach()
  set(${out} ${existing} PARENT_SCOPE)
endfunction()

function(navdov_install_layout)
  _navdov_existing(programs ${NAVDOV_INSTALL_PROGRAMS})
  _navdov_existing(loaded ${NAVDOV_INSTALL_LOADED})
  set(languages)
  foreach(base ${NAVDOV_INSTALL_LANGUAGE_BASES})
    get_property(members GLOBAL PROPERTY NAVDOV_LANGUAGE_LIBRARIES_${base})
    list(APPEND languages ${members})
  endforeach()

  # Every shared library of the project that something installed links.
  set(libraries)
  foreach(target ${programs} ${loaded} ${languages} ${NAVDOV_INSTALL_DEVELOPMENT_LIBRARY})
    if(TARGET ${target})
      navdov_linked_shared_libraries(${target} linked)
      list(APPEND libraries ${linked})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libraries)

  # The development library and what it links form one export set, as its users link them all.
  set(exported)
  if(TARGET ${NAVDOV_INSTALL_DEVELOPMENT_LIBRARY})
    navdov_linked_shared_libraries(${NAVDOV_INSTALL_DEVELOPMENT_LIBRARY} exported)
    list(PREPEND exported ${NAVDOV_INSTALL_DEVELOPMENT_LIBRARY})
    list(REMOVE_ITEM libraries ${exported})
  endif()

  install(TARGETS ${programs} RUNTIME DESTINATION bin)
  install(TARGETS ${loaded} ${libraries} LIBRARY DESTINATION lib)
  install(TARGETS ${languages} LIBRARY DESTINATION lib/lang)

  if(exported)
    install(TARGETS ${exported} EXPORT dovobjmodelTargets
      LIBRARY DESTINATION lib
      INCLUDES DESTINATION include/navdov)
    foreach(library ${exported})
      get_target_property(source_dir ${library} SOURCE_DIR)
      install(DIRECTORY ${source_dir}/include/ DESTINATION include/navdov
        FILES_MATCHING PATTERN "*.h")
    endforeach()
    install(EXPORT dovobjmodelTargets NAMESPACE dovobjmodel::
      DESTINATION lib/cmake/dovobjmodel)
    set(package_dir ${CMAKE_BINARY_DIR}/packaging)
    configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/dovobjmodelConfig.cmake.in
      ${package_dir}/dovobjmodelConfig.cmake
      INSTALL_DESTINATION lib/cmake/dovobjmodel)
    write_basic_package_version_file(${package_dir}/dovobjmodelConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${package_dir}/dovobjmodelConfig.cmake
                  ${package_dir}/dovobjmodelConfigVersion.cmake
      DESTINATION lib/cmake/dovobjmodel)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/dovobjmodel.pc.in
      ${package_dir}/dovobjmodel.pc @ONLY)
    install(FILES ${package_dir}/dovobjmodel.pc DESTINATION lib/pkgconfig)
  endif()
endfunction()

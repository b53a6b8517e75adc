# coax_shared_library(): one shared library of the toolkit, built the same way
# for every library that crosses the C boundary.
#
#   coax_shared_library(NAME
#     OBJECTS      object library holding the compiled sources
#     EXPORTS      file with the exported names, one a line ('#' starts a comment);
#                  a line [NODE] puts the names after it under a later version
#                  node NODE that inherits the previous one
#     VERSION      library version; its major number is the SONAME's and the
#                  version node's (libNAME.so.3, NAME_3)
#     HEADERS      public headers, installed under include/HEADER_DIR
#     HEADER_DIR   folder of the headers under include/
#     PKGCONFIG    .pc.in template (@LIBRARY_VERSION@ is the library version)
#     LIBS         private link libraries)
#
# The linker exports exactly the listed names, under their version nodes, from a
# version script generated from the list; the test NAME_exported_names
# compares the built library's dynamic symbols, their version and the SONAME
# with the same list. Install rules put the runtime library in the component
# libNAME and everything a developer needs (headers, .pc, CMake package with
# its version file, the unversioned link) in the component dev.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(COAX_CHECK_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckExports.cmake)

function(coax_shared_library name)
  cmake_parse_arguments(L "" "OBJECTS;EXPORTS;VERSION;HEADER_DIR;PKGCONFIG" "HEADERS;LIBS" ${ARGN})
  foreach(required OBJECTS EXPORTS VERSION HEADER_DIR PKGCONFIG)
    if(NOT L_${required})
      message(FATAL_ERROR "coax_shared_library(${name}): ${required} is missing")
    endif()
  endforeach()
  string(REGEX MATCH "^[0-9]+" major "${L_VERSION}")
  string(TOUPPER "${name}_${major}" node)

  file(STRINGS ${L_EXPORTS} lines REGEX "^[A-Za-z_[]")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(script "")
  set(current ${node})
  set(previous "")
  set(globals "")
  foreach(line ${lines} "[]")
    if(line MATCHES "^\\[(.*)\\]$")
      if(globals)
        list(JOIN globals ";\n    " joined)
        if(previous)
          string(APPEND script "${current} {\n  global:\n    ${joined};\n} ${previous};\n")
        else()
          string(APPEND script "${current} {\n  global:\n    ${joined};\n  local:\n    *;\n};\n")
        endif()
        set(previous ${current})
      endif()
      set(current "${CMAKE_MATCH_1}")
      set(globals "")
    else()
      list(APPEND globals ${line})
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${map} CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${L_EXPORTS})

  add_library(${name} SHARED $<TARGET_OBJECTS:${L_OBJECTS}>)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PRIVATE ${L_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  if(NOT COAX_FUZZ)
    # clang's sanitizer runtimes are linked into programs only.
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(${name} PROPERTIES VERSION ${L_VERSION} SOVERSION ${major} LINK_DEPENDS ${map})

  if(COAX_TESTS)
    add_test(NAME ${name}_exported_names
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DLIST=${L_EXPORTS} -DNODE=${node}
              -DSONAME=lib${name}.so.${major} -P ${COAX_CHECK_EXPORTS_SCRIPT})
  endif()

  set(LIBRARY_VERSION ${L_VERSION})
  configure_file(${L_PKGCONFIG} ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${L_VERSION} COMPATIBILITY SameMajorVersion)

  install(TARGETS ${name} EXPORT ${name}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib${name} NAMELINK_COMPONENT dev)
  install(FILES ${L_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${L_HEADER_DIR} COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
  install(EXPORT ${name}Targets NAMESPACE coax:: DESTINATION ${cmake_dir} FILE ${name}Config.cmake COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake DESTINATION ${cmake_dir} COMPONENT dev)
endfunction()

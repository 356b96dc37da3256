# SPDX-License-Identifier: MIT
# What each target of the project is built with, in one place: the
# language level and warnings of its role, and the include root of each
# component.

# Roles: LIBRARY, the objects of the TALVEN_TCP library: C++11, which the
# Qt 4.8 tool chains of the target build too; TOOL, everything else
# (talven-host, rangefinder-sim, tests, benchmarks, fuzz targets): C++17.
function(talven_language target role)
  if(role STREQUAL "LIBRARY")
    set(standard 11)
  elseif(role STREQUAL "TOOL")
    set(standard 17)
  else()
    message(FATAL_ERROR "talven_language: role must be LIBRARY or TOOL, not '${role}'")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD ${standard}
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
  # A Windows tool carries its own C++ run time: it is built on MinGW's
  # POSIX thread model, the DLLs it runs beside on the win32 model.
  if(MINGW AND role STREQUAL "TOOL")
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++)
  endif()
endfunction()

# The source tree, also for the projects of their own that build its
# components (tests/windows).
get_filename_component(TALVEN_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Components. The library's folders (driver/, scan/, util/, trace/) sit at
# the top of the tree, the tools' components and programs under tools/;
# each is one folder, named by it alone, and its headers are included as
# "<name>/<header>.h". A header named <header>_p.h is private to its
# component: only the component's own sources find it. The others are what
# the component offers the targets that link it, and a target finds the
# headers of the components it links and nothing else. Each include root
# holds one forwarding line per header, neither copies nor links, so that
# diagnostics name the real file on every build host.

# talven_component_folder(<name> <variable>): the folder of component <name>.
function(talven_component_folder name variable)
  if(IS_DIRECTORY ${TALVEN_SOURCE_ROOT}/${name})
    set(${variable} ${TALVEN_SOURCE_ROOT}/${name} PARENT_SCOPE)
  elseif(IS_DIRECTORY ${TALVEN_SOURCE_ROOT}/tools/${name})
    set(${variable} ${TALVEN_SOURCE_ROOT}/tools/${name} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "no component '${name}' in ${TALVEN_SOURCE_ROOT} or its tools/")
  endif()
endfunction()

# talven_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <name or name/header.h>...)
# The public headers of each component named, or the one header named, in
# an include folder of <target>'s own.
function(talven_include_root target scope)
  talven_forwarding_root(${target} ${target} ${scope} PUBLIC ${ARGN})
endfunction()

# talven_private_root(<target> <PUBLIC|PRIVATE|INTERFACE> <name>...)
# The private headers of each component named: for the component's own
# sources, and for the white-box tests that read a component's internals.
function(talven_private_root target scope)
  talven_forwarding_root(${target} ${target}-private ${scope} PRIVATE ${ARGN})
endfunction()

function(talven_forwarding_root target root_name scope kind)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${root_name})
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^([^/]+)/([^/]+\\.h)$")
      set(name ${CMAKE_MATCH_1})
      talven_component_folder(${name} folder)
      set(headers ${folder}/${CMAKE_MATCH_2})
    else()
      set(name ${item})
      talven_component_folder(${name} folder)
      file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(file ${header} NAME)
      string(REGEX MATCH "_p\\.h$" private "${file}")
      if((kind STREQUAL "PRIVATE" AND private) OR (kind STREQUAL "PUBLIC" AND NOT private))
        file(GENERATE OUTPUT ${root}/${name}/${file} CONTENT "#include \"${header}\"\n")
      endif()
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# talven_register_component(<name> <owner> USES <name>...)
# Component <name>, whose headers <owner> offers, and the components whose
# headers it may include: TALVEN_COMPONENTS holds one "name:owner:uses"
# each, for the fence tests (tests/fence) and the layering test
# (tests/layering), which hold the rules. TALVEN_TCP in USES is the
# library's public header, talven_tcp.h.
function(talven_register_component name owner)
  cmake_parse_arguments(C "" "" "USES" ${ARGN})
  string(JOIN "," uses ${C_USES})
  set_property(GLOBAL APPEND PROPERTY TALVEN_COMPONENTS "${name}:${owner}:${uses}")
endfunction()

# talven_component(<target> <name> [USES <name>...])
# <target> is the component <name> of the tools: its sources find all of
# its folder's headers, the targets that link it the public ones.
function(talven_component target name)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    talven_include_root(${target} INTERFACE ${name})
  elseif(type STREQUAL "EXECUTABLE")
    talven_include_root(${target} PRIVATE ${name})
    talven_private_root(${target} PRIVATE ${name})
  else()
    talven_include_root(${target} PUBLIC ${name})
    talven_private_root(${target} PRIVATE ${name})
  endif()
  talven_register_component(${name} ${target} ${ARGN})
endfunction()

# talven_program(<name> SOURCES <source>... USES <name>...)
# One of the tools' programs: the component of its folder, <name>, built
# into the build's bin/ (TALVEN_TOOLS_OUTPUT_DIRECTORY) beside the others.
function(talven_program name)
  cmake_parse_arguments(P "" "" "SOURCES;USES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  talven_language(${name} TOOL)
  talven_component(${name} ${name} USES ${P_USES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TALVEN_TOOLS_OUTPUT_DIRECTORY})
endfunction()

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

# Components. Each folder of the tree is one component, built as one
# target (the library's driver/, scan/ and util/ together make one); its
# headers are included as "<folder>/<name>.h". A header named <name>_p.h is
# private to its component: only the component's own sources find it. The
# others are what the component offers the targets that link it, and a
# target finds the headers of the components it links and nothing else.
# Each include root holds one forwarding line per header, neither copies
# nor links, so that diagnostics name the real file on every build host.

# talven_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder or header>...)
# The public headers of each folder named, or the one header named as
# "<folder>/<name>.h", in an include folder of <target>'s own.
function(talven_include_root target scope)
  talven_forwarding_root(${target} ${target} ${scope} PUBLIC ${ARGN})
endfunction()

# talven_private_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
# The private headers of each folder named: for the component's own
# sources, and for the white-box tests that read a component's internals.
function(talven_private_root target scope)
  talven_forwarding_root(${target} ${target}-private ${scope} PRIVATE ${ARGN})
endfunction()

function(talven_forwarding_root target root_name scope kind)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${root_name})
  foreach(item IN LISTS ARGN)
    if(item MATCHES "\\.h$")
      set(headers ${TALVEN_SOURCE_ROOT}/${item})
      get_filename_component(folder ${item} DIRECTORY)
    else()
      file(GLOB headers CONFIGURE_DEPENDS ${TALVEN_SOURCE_ROOT}/${item}/*.h)
      set(folder ${item})
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      string(REGEX MATCH "_p\\.h$" private "${name}")
      if((kind STREQUAL "PRIVATE" AND private) OR (kind STREQUAL "PUBLIC" AND NOT private))
        file(GENERATE OUTPUT ${root}/${folder}/${name} CONTENT "#include \"${header}\"\n")
      endif()
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# talven_component(<target> <folder>)
# <target> is the component of <folder>: its sources find all of the
# folder's headers, the targets that link it the public ones. Registered
# for the fence tests (tests/fence), which hold the rule.
function(talven_component target folder)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    talven_include_root(${target} INTERFACE ${folder})
  elseif(type STREQUAL "EXECUTABLE")
    talven_include_root(${target} PRIVATE ${folder})
    talven_private_root(${target} PRIVATE ${folder})
  else()
    talven_include_root(${target} PUBLIC ${folder})
    talven_private_root(${target} PRIVATE ${folder})
  endif()
  set_property(GLOBAL APPEND PROPERTY TALVEN_COMPONENTS "${folder}:${target}")
endfunction()

# talven_program(<name> <source>...)
# One of the tools' programs: the component of its folder, <name>, built
# into the build's bin/ (TALVEN_TOOLS_OUTPUT_DIRECTORY) beside the others.
function(talven_program name)
  add_executable(${name} ${ARGN})
  talven_language(${name} TOOL)
  talven_component(${name} ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TALVEN_TOOLS_OUTPUT_DIRECTORY})
endfunction()

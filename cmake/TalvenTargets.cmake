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

# talven_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder or header>...)
# Gives <target> an include folder of its own in which "<folder>/<name>.h"
# finds that header of the source tree for each folder named, or the one
# header named as "<folder>/<name>.h", and nothing else of it: a target
# sees the components it names and those of the targets it links, so the
# library's internals stay out of the tools' reach. The folder holds one
# forwarding line per header, neither copies nor links, so that
# diagnostics name the real file on every build host.
function(talven_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  foreach(item IN LISTS ARGN)
    if(item MATCHES "\\.h$")
      set(headers ${PROJECT_SOURCE_DIR}/${item})
      get_filename_component(folder ${item} DIRECTORY)
    else()
      file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${item}/*.h)
      set(folder ${item})
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(GENERATE OUTPUT ${root}/${folder}/${name} CONTENT "#include \"${header}\"\n")
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

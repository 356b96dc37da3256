# What each target of the project is built with, in one place: the
# language level and warnings of its role.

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
endfunction()

# SPDX-License-Identifier: MIT
# Settings shared by every object that goes into the TALVEN_TCP library:
# C++11 and the API Qt 4.8 and Qt 5 share, hidden symbols unless exported;
# and the export table of the library built from them.
# The objects see the library's own folders, private headers included:
# the library's folders see each other's internals, and nothing of the
# tools.
#
# With TALVEN_BUILD_TRACE, each object target has a twin, <target>_trace,
# of the same sources compiled for the trace build (TALVEN_TRACE_BUILD),
# whose hooks the trace writer (trace/) defines.
function(talven_library_objects target)
  talven_library_settings(${target})
  if(TALVEN_BUILD_TRACE)
    get_target_property(sources ${target} SOURCES)
    add_library(${target}_trace OBJECT ${sources})
    talven_library_settings(${target}_trace)
    target_compile_definitions(${target}_trace PRIVATE TALVEN_TRACE_BUILD)
  endif()
endfunction()

function(talven_library_settings target)
  talven_language(${target} LIBRARY)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE TALVEN_TCP_BUILD QT_NO_CAST_FROM_ASCII)
  talven_include_root(${target} PRIVATE driver scan util)
  talven_private_root(${target} PRIVATE driver scan util)
  target_link_libraries(${target} PUBLIC TALVEN_TCP::QtCore)
endfunction()

# The library's export table, from one list: the entry points that the
# public header's TALVEN_ENTRY_POINTS names, and the two symbols of the
# constructor TALVEN_TCP::TALVEN_TCP() (complete object, base object), with
# ordinals from 1 in byte order of the names. The build writes the Linux
# version script and the Windows module-definition file from it.
get_filename_component(TALVEN_PUBLIC_HEADER ${CMAKE_CURRENT_LIST_DIR}/../driver/talven_tcp.h ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVEN_PUBLIC_HEADER})
file(READ ${TALVEN_PUBLIC_HEADER} header)
string(REGEX MATCH "#define TALVEN_ENTRY_POINTS\\(X\\)([^\n]*\\\\\n)*[^\n]*" macro "${header}")
string(REGEX MATCHALL "X\\([A-Za-z_][A-Za-z0-9_]*\\)" TALVEN_EXPORTED_NAMES "${macro}")
string(REGEX REPLACE "X\\(([A-Za-z0-9_]+)\\)" "\\1" TALVEN_EXPORTED_NAMES "${TALVEN_EXPORTED_NAMES}")
set(entry_points ${TALVEN_EXPORTED_NAMES})
list(REMOVE_DUPLICATES entry_points)
if(NOT TALVEN_EXPORTED_NAMES OR NOT entry_points STREQUAL TALVEN_EXPORTED_NAMES)
  message(FATAL_ERROR "${TALVEN_PUBLIC_HEADER}: TALVEN_ENTRY_POINTS must name each entry point "
    "once, as X(Name), not: ${TALVEN_EXPORTED_NAMES}")
endif()
list(APPEND TALVEN_EXPORTED_NAMES _ZN10TALVEN_TCPC1Ev _ZN10TALVEN_TCPC2Ev)
list(SORT TALVEN_EXPORTED_NAMES COMPARE STRING CASE SENSITIVE)
unset(header)
unset(macro)
unset(entry_points)

# talven_write_exports(<name> <folder>)
# <folder>/<name>.map, the version script, and <folder>/<name>.def, the
# module-definition file of <name>.dll, for the table's names.
function(talven_write_exports name folder)
  set(map "/* Export list of lib${name}.so, written by the build from TALVEN_ENTRY_POINTS. */\n")
  string(APPEND map "{\n    global:\n")
  set(def "; Export table of ${name}.dll, written by the build from TALVEN_ENTRY_POINTS.\n")
  string(APPEND def "LIBRARY ${name}\nEXPORTS\n")
  set(ordinal 0)
  foreach(symbol IN LISTS TALVEN_EXPORTED_NAMES)
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND map "        ${symbol};\n")
    string(APPEND def "    ${symbol} @${ordinal}\n")
  endforeach()
  string(APPEND map "    local:\n        *;\n};\n")
  # Rewritten only when the text changes: no relink otherwise.
  file(GENERATE OUTPUT ${folder}/${name}.map CONTENT "${map}")
  file(GENERATE OUTPUT ${folder}/${name}.def CONTENT "${def}")
endfunction()

# talven_export_table(<target>)
# The shared library <target> exports exactly the table's names (the DLL
# with its ordinals) and hides everything else, through the files that
# talven_write_exports puts in the current build folder.
function(talven_export_table target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR})
  talven_write_exports(${name} ${folder})
  if(WIN32)
    set_source_files_properties(${folder}/${name}.def PROPERTIES GENERATED TRUE)
    target_sources(${target} PRIVATE ${folder}/${name}.def)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${folder}/${name}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${folder}/${name}.map)
  endif()
endfunction()

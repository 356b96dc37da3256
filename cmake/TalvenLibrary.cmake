# Settings shared by every object that goes into the TALVEN_TCP library:
# C++11 and the API Qt 4.8 and Qt 5 share, hidden symbols unless exported.
# The objects see the library's own folders, private headers included (the
# three folders are one component), and, of the tools' side, only the scan
# request that both sides send and expect.
#
# With TALVEN_BUILD_TRACE, each object target has a twin, <target>_trace,
# of the same sources compiled for the trace build (TALVEN_TRACE_BUILD),
# which also sees the recorder's call record and the trace file's format.
function(talven_library_objects target)
  talven_library_settings(${target})
  if(TALVEN_BUILD_TRACE)
    get_target_property(sources ${target} SOURCES)
    add_library(${target}_trace OBJECT ${sources})
    talven_library_settings(${target}_trace)
    target_compile_definitions(${target}_trace PRIVATE TALVEN_TRACE_BUILD)
    talven_include_root(${target}_trace PRIVATE trace tracefile/trace_format.h)
    target_link_libraries(${target}_trace PRIVATE talven_xxhash)
  endif()
endfunction()

function(talven_library_settings target)
  talven_language(${target} LIBRARY)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE TALVEN_TCP_BUILD QT_NO_CAST_FROM_ASCII)
  talven_include_root(${target} PRIVATE driver scan util wire/scan_request.h)
  talven_private_root(${target} PRIVATE driver scan util)
  target_link_libraries(${target} PUBLIC TALVEN_TCP::QtCore)
endfunction()

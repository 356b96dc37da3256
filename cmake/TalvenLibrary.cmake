# Settings shared by every object that goes into the TALVEN_TCP library:
# C++11 and the API Qt 4.8 and Qt 5 share, hidden symbols unless exported.
# The objects see the library's own folders, private headers included (the
# three folders are one component), and, of the tools' side, only the scan
# request that both sides send and expect.
function(talven_library_objects target)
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

# SPDX-License-Identifier: MIT
# The public header, alone in its own include folder, is all that hosts,
# tools and boundary tests see of the library: TALVEN_TCP::headers, with
# the QtCore its records hold.
set(TALVEN_PUBLIC_INCLUDE ${CMAKE_BINARY_DIR}/include)
get_filename_component(header ${CMAKE_CURRENT_LIST_DIR}/../driver/talven_tcp.h ABSOLUTE)
configure_file(${header} ${TALVEN_PUBLIC_INCLUDE}/talven_tcp.h COPYONLY)
unset(header)
add_library(talven_tcp_headers INTERFACE)
target_include_directories(talven_tcp_headers INTERFACE ${TALVEN_PUBLIC_INCLUDE})
target_link_libraries(talven_tcp_headers INTERFACE TALVEN_TCP::QtCore)
add_library(TALVEN_TCP::headers ALIAS talven_tcp_headers)

# Besides the public header, the library shares two definitions with the
# tools, one copy each, on the library's side: the scan request and its
# reply length (scan/scan_request.h), which the library offers and the
# tools send, answer and check; and the trace build's file format
# (trace/trace_format.h, with xxHash), which the library's trace writer
# writes and the tools' reader reads.
add_library(talven_scan_request INTERFACE)
talven_include_root(talven_scan_request INTERFACE scan/scan_request.h)
add_library(talven_trace_format INTERFACE)
talven_include_root(talven_trace_format INTERFACE trace/trace_format.h)
target_link_libraries(talven_trace_format INTERFACE talven_xxhash)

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

# SPDX-License-Identifier: MIT
# xxHash, the trace file's check value, header only: Debian's libxxhash-dev
# header copied into a folder of its own, so that a cross build sees that
# one header and none of the system's others. talven_xxhash carries it.
if(TARGET talven_xxhash)
  return()
endif()
set(TALVEN_XXHASH_HEADER /usr/include/xxhash.h CACHE FILEPATH "xxhash.h of libxxhash-dev")
if(NOT EXISTS "${TALVEN_XXHASH_HEADER}")
  message(FATAL_ERROR "the trace file needs xxhash.h (Debian libxxhash-dev), not found at "
    "'${TALVEN_XXHASH_HEADER}'")
endif()
configure_file(${TALVEN_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
add_library(talven_xxhash INTERFACE)
target_include_directories(talven_xxhash SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash)

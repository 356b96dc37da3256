# SPDX-License-Identifier: MIT
# What an installed TALVEN_TCPConfigVersion.cmake answers a consumer that
# asks find_package(TALVEN_TCP WANTED) with WIDTH-byte pointers: prints
# compatible, incompatible or unsuitable (another pointer width).
#   cmake -DVERSION_FILE=... -DWANTED=1.0 -DWIDTH=8 -P version_rule.cmake
string(REPLACE "." ";" parts "${WANTED}")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
set(PACKAGE_FIND_VERSION ${WANTED})
set(PACKAGE_FIND_VERSION_COUNT 2)
set(CMAKE_SIZEOF_VOID_P ${WIDTH})
include(${VERSION_FILE})
if(PACKAGE_VERSION_UNSUITABLE)
  message("unsuitable")
elseif(PACKAGE_VERSION_COMPATIBLE)
  message("compatible")
else()
  message("incompatible")
endif()

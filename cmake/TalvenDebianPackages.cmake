# SPDX-License-Identifier: MIT
# The Debian packages of a Linux build, one per group of components
# (TalvenPackaging.cmake lists them), as Debian lays a library out.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools documentation)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_TOOLS_GROUP tools)
set(CPACK_COMPONENT_DOCUMENTATION_GROUP tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE talven-tcp)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Dependencies from the shared libraries each package's programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The library's package is named after its soname (libTALVEN_TCP.so.1:
# libtalven-tcp1), in lower case as Debian spells package names.
string(REPLACE "_" "-" library_package "libTALVEN_TCP${PROJECT_VERSION_MAJOR}")
string(TOLOWER "${library_package}" TALVEN_DEB_LIBRARY_PACKAGE)
set(TALVEN_DEB_DEVELOPMENT_PACKAGE libtalven-tcp-dev)
set(TALVEN_DEB_TOOLS_PACKAGE talven-tcp)
set(same_library "${TALVEN_DEB_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TALVEN_DEB_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(JOIN "\n" CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Scanning laser range finder driver library for a host automation runtime"
    "TALVEN_TCP is the driver library that a host automation runtime loads to"
    "take distance scans from a scanning laser range finder over TCP: the host"
    "sends the scan request it offers and hands the reply back, and the"
    "library copies it into the host's registers."
    ""
    "This package holds the library, which hosts load by path.")
# ldconfig runs once, by libc's trigger: CPack's scan of this package would
# add maintainer scripts that call it as well, so its dependencies and
# shlibs come from TalvenDebianLibraryDepends.cmake and a file of ours.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/shlibs.in ${CMAKE_BINARY_DIR}/package/deb/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/triggers ${CMAKE_BINARY_DIR}/package/deb/shlibs)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/deb/library-depends.cmake
     CONTENT "set(TALVEN_DEB_LIBRARY_FILE \"$<TARGET_FILE:TALVEN_TCP>\")
set(TALVEN_DEB_WORK \"${CMAKE_BINARY_DIR}/package/deb/shlibdeps\")
include(\"${CMAKE_CURRENT_LIST_DIR}/TalvenDebianLibraryDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/deb/library-depends.cmake)

# Debian's -dev packages carry libTALVEN_TCP.so for linking; hosts load
# the library by path and never link it, so lintian is told why there is
# none.
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides.in
               ${CMAKE_BINARY_DIR}/package/deb/lintian/${TALVEN_DEB_LIBRARY_PACKAGE} @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/deb/lintian/${TALVEN_DEB_LIBRARY_PACKAGE}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        COMPONENT runtime EXCLUDE_FROM_ALL)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TALVEN_DEB_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${same_library}")
if(TALVEN_QT_MAJOR STREQUAL "5")
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
         ", qtbase5-dev (>= ${Qt5Core_VERSION_MAJOR}.${Qt5Core_VERSION_MINOR})")
endif()
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Scanning laser range finder driver library: development files"
    "TALVEN_TCP is the driver library that a host automation runtime loads to"
    "take distance scans from a scanning laser range finder over TCP."
    ""
    "This package holds what a host is built with: the public header"
    "talven_tcp.h, the CMake package (find_package(TALVEN_TCP)), the"
    "pkg-config file talven-tcp.pc, both naming the library file to load, and"
    "the integration guide.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${TALVEN_DEB_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION misc)
# The programs load the library by path, so no scan finds it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${same_library}")
# The dissector is Wireshark's to load, wherever Wireshark is installed.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "wireshark | tshark")
string(JOIN "\n" CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Host runtime, simulator and trace reader for the TALVEN_TCP library"
    "TALVEN_TCP is the driver library that a host automation runtime loads to"
    "take distance scans from a scanning laser range finder over TCP."
    ""
    "This package holds talven-host, a host runtime that loads the library and"
    "drives it over a real connection, writing each scan as CSV, a plot or a"
    "live view, and recording sessions as packet captures; rangefinder-sim, a"
    "simulated range finder with fault modes that also replays captures; the"
    "library's trace build, which records every call a host makes into a trace"
    "file; talven-trace, which summarises, lists and replays such traces and"
    "turns them into packet captures; a Wireshark dissector of the range"
    "finder's protocol, for Wireshark and tshark; and the project's"
    "documentation.")

# Debian's documents of each package: copyright, and the changelog
# compressed as Debian wants it. The tools' folder is the documentation's,
# and a plain install has them too.
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/deb/changelog
                OUTPUT_FILE ${changelog} RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of packaging/deb/changelog failed: ${gzip_result}")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)
set(debian_documents ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${changelog})
install(FILES ${debian_documents}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
install(FILES ${debian_documents}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TALVEN_DEB_LIBRARY_PACKAGE}
        COMPONENT runtime EXCLUDE_FROM_ALL)
install(FILES ${debian_documents} ${PROJECT_SOURCE_DIR}/docs/integration.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TALVEN_DEB_DEVELOPMENT_PACKAGE}
        COMPONENT development EXCLUDE_FROM_ALL)

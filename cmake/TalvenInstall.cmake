# SPDX-License-Identifier: MIT
# Where an install puts things (GNUInstallDirs), and the install of what no
# one folder owns: the public header, the documents, the CMake package and
# the pkg-config file. Hosts load the library by path and never link it, so
# the package gives the header, the Qt it needs and the library's file.
#
# Components: runtime (the library), development (header, .def, import
# library, package files), tools (the programs and their manual pages),
# documentation. The Debian packages follow them (TalvenPackaging.cmake).
set(CMAKE_INSTALL_DOCDIR share/doc/talven-tcp CACHE PATH "Documentation (DATAROOTDIR/doc/talven-tcp)")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The file a host loads: the soname's file on Linux (libTALVEN_TCP.so.1),
# the DLL on Windows; installed relative to the prefix.
if(WIN32)
  set(TALVEN_LIBRARY_LOAD_NAME TALVEN_TCP.dll)
  set(TALVEN_INSTALLED_LIBRARY ${CMAKE_INSTALL_BINDIR}/${TALVEN_LIBRARY_LOAD_NAME})
else()
  set(TALVEN_LIBRARY_LOAD_NAME
      ${CMAKE_SHARED_LIBRARY_PREFIX}TALVEN_TCP${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
  set(TALVEN_INSTALLED_LIBRARY ${CMAKE_INSTALL_LIBDIR}/${TALVEN_LIBRARY_LOAD_NAME})
endif()
# Its folder as an installed talven-host finds it from its own folder,
# whatever the prefix it was unpacked or installed to.
get_filename_component(TALVEN_INSTALLED_LIBRARY_FOLDER ${CMAKE_INSTALL_PREFIX}/${TALVEN_INSTALLED_LIBRARY} DIRECTORY)
file(RELATIVE_PATH TALVEN_INSTALLED_LIBRARY_FOLDER_FROM_BINDIR
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${TALVEN_INSTALLED_LIBRARY_FOLDER})

# The Qt a consumer has to build against: the one this build uses.
if(TALVEN_QT_MAJOR STREQUAL "5")
  set(TALVEN_PACKAGE_QT_DEPENDENCY "Qt5 ${Qt5Core_VERSION_MAJOR}.${Qt5Core_VERSION_MINOR} COMPONENTS Core")
  set(TALVEN_PACKAGE_QT_TARGET Qt5::Core)
  set(TALVEN_PACKAGE_QT_PKGCONFIG Qt5Core)
else()
  set(TALVEN_PACKAGE_QT_DEPENDENCY "Qt4 4.8 COMPONENTS QtCore")
  set(TALVEN_PACKAGE_QT_TARGET Qt4::QtCore)
  set(TALVEN_PACKAGE_QT_PKGCONFIG QtCore)
endif()

# A program of the tools and its manual page:
#   talven_install_tool(TARGET "what it is, for the page's NAME line")
# The page is help2man's rendering of the program's --help, made when the
# build has help2man (Debian's package) and runs its own programs.
find_program(TALVEN_HELP2MAN help2man)
if(NOT TALVEN_HELP2MAN AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  message(STATUS "help2man not found: the tools are installed without manual pages")
endif()
function(talven_install_tool target summary)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(NOT TALVEN_HELP2MAN OR CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${TALVEN_HELP2MAN} --no-info --section 1 --name ${summary}
            --version-string ${PROJECT_VERSION} --output ${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target}
    COMMENT "The manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-manual-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()

install(FILES ${PROJECT_SOURCE_DIR}/driver/talven_tcp.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The README and every page and picture it links, laid out as in the tree,
# so that the links work in the installed documentation folder too
# (tests/docs checks them in both places).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/BENCHMARKS.md
              ${PROJECT_SOURCE_DIR}/RELIABILITY.md ${PROJECT_SOURCE_DIR}/NEWS
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
file(GLOB TALVEN_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${TALVEN_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT documentation)

set(TALVEN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TALVEN_TCP)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TALVEN_TCPConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TALVEN_TCPConfig.cmake
  INSTALL_DESTINATION ${TALVEN_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR TALVEN_INSTALLED_LIBRARY)
# The boundary never changes shape within a major version: a host built
# for 1.0 runs with any 1.x, and a 2.0 would be a different boundary. The
# helper also refuses a package of another pointer width, whose records
# would not match the host's.
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/package/TALVEN_TCPConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TALVEN_TCPConfig.cmake
              ${CMAKE_BINARY_DIR}/package/TALVEN_TCPConfigVersion.cmake
        DESTINATION ${TALVEN_PACKAGE_DIR} COMPONENT development)

# pkg-config: relocatable, the prefix found from the .pc file's own folder.
file(RELATIVE_PATH TALVEN_PKGCONFIG_TO_PREFIX
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TALVEN_PKGCONFIG_TO_PREFIX "${TALVEN_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talven-tcp.pc.in ${CMAKE_BINARY_DIR}/package/talven-tcp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/talven-tcp.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

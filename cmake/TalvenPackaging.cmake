# Packages made by CPack from the install rules: a Debian package of a
# Linux build (library, header, package files, tools, documents), and for
# the 32-bit Windows build the one ZIP, TALVEN_TCP-VERSION-win32.zip:
#
#   driver/  TALVEN_TCP.dll, TALVEN_TCP.def, talven_tcp.h, integration.md,
#            RUNTIME-DLLS.txt (what the host runtime must provide)
#   tools/   the unpack-and-run folder of the Windows tools, where this
#            build makes them (beside a TALVEN_DLL)
set(CPACK_PACKAGE_NAME TALVEN_TCP)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Scanning laser range finder driver library for a host automation runtime")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "TALVEN_TCP is the driver library that a host automation runtime loads to"
    "take distance scans from a scanning laser range finder over TCP. This"
    "package holds the library, its public header with CMake and pkg-config"
    "package files, the talven-host runtime that drives it over a real"
    "connection, and rangefinder-sim, a simulator of the range finder.")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "TALVEN_TCP maintainers <talven-tcp@example.org>")
endif()
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The files tested in the build tree, unstripped, under a layout of
  # their own; the GNUInstallDirs install leaves this component out.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME TALVEN_TCP-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL win32zip)
  if(TARGET tools-dist)
    list(APPEND CPACK_COMPONENTS_ALL windows_tools)
  endif()
  install(FILES $<TARGET_FILE:TALVEN_TCP>
                ${PROJECT_SOURCE_DIR}/driver/TALVEN_TCP.def
                ${PROJECT_SOURCE_DIR}/driver/talven_tcp.h
                ${PROJECT_SOURCE_DIR}/docs/integration.md
                ${PROJECT_SOURCE_DIR}/packaging/win32/RUNTIME-DLLS.txt
          DESTINATION driver COMPONENT win32zip EXCLUDE_FROM_ALL)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME talven-tcp)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A host built for 1.0 runs with any later 1.x: the soname's promise.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian's own documents of the package: copyright, and the changelog
  # compressed as Debian wants it.
  set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
  execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/deb/changelog
                  OUTPUT_FILE ${changelog} RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of packaging/deb/changelog failed: ${gzip_result}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
endif()

include(CPack)

# SPDX-License-Identifier: MIT
# Packages made by CPack from the install rules. For a Linux build, three
# Debian packages, one per group of components:
#
#   libtalven-tcp1     runtime: the library, named after its soname as
#                      Debian names library packages
#   libtalven-tcp-dev  development: the header, the CMake package and the
#                      pkg-config file (no libTALVEN_TCP.so link: hosts load
#                      the library by path), and the integration guide
#   talven-tcp         tools and documentation: the programs, their manual
#                      pages, the README and its pages, and the trace
#                      build of the library (TALVEN_BUILD_TRACE) in
#                      LIBDIR/talven-tcp/trace/ with its sample settings
#
# each with its own description, copyright and changelog. For the 32-bit
# Windows build, one ZIP: TALVEN_TCP-VERSION-win32.zip with the tools, or
# TALVEN_TCP-VERSION-win32-driver.zip from a library-only build, its text
# files with CR LF line ends:
#
#   driver/  TALVEN_TCP.dll, TALVEN_TCP.def, talven_tcp.h, integration.md,
#            RUNTIME-DLLS.txt (what the host runtime must provide),
#            LICENSE.txt and licenses/ (the notices of Qt and the GCC run
#            time, which the DLL uses, of the MinGW-w64 run time linked into
#            it, and of xxHash in the trace build)
#   driver/trace/  the trace build of the DLL (TALVEN_BUILD_TRACE, or
#            TALVEN_TRACE_DLL beside a TALVEN_DLL) and the sample settings
#            that switch it on
#   tools/   the unpack-and-run folder of the Windows tools, where this
#            build makes them (beside a TALVEN_DLL), with its own
#            LICENSE.txt and licenses/
#   wireshark/  the dissector, talven.lua, the line that says where
#            Wireshark takes it from, and LICENSE.txt
#   README.md, NEWS, LICENSE, BENCHMARKS.md, RELIABILITY.md and docs/,
#            laid out as in the tree so that their links work: the
#            guides, the tracing guide that the sample settings point to
#            among them
set(CPACK_PACKAGE_NAME TALVEN_TCP)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "TALVEN_TCP maintainers <talven-tcp@example.org>")
endif()
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The files tested in the build tree, as tested, under a layout of
  # their own; the GNUInstallDirs install leaves this component out.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Scanning laser range finder driver library for a host automation runtime")
  set(CPACK_PACKAGE_FILE_NAME TALVEN_TCP-${PROJECT_VERSION}-win32-driver)
  if(TARGET tools-dist)
    set(CPACK_PACKAGE_FILE_NAME TALVEN_TCP-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL win32zip)
  if(TARGET tools-dist)
    list(APPEND CPACK_COMPONENTS_ALL windows_tools)
  endif()
  install(FILES $<TARGET_FILE:TALVEN_TCP>
                ${CMAKE_BINARY_DIR}/driver/TALVEN_TCP.def
                ${PROJECT_SOURCE_DIR}/driver/talven_tcp.h
                ${PROJECT_SOURCE_DIR}/docs/integration.md
                ${PROJECT_SOURCE_DIR}/packaging/win32/RUNTIME-DLLS.txt
          DESTINATION driver COMPONENT win32zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/talven.lua
                ${PROJECT_SOURCE_DIR}/packaging/win32/wireshark/README.txt
          DESTINATION wireshark COMPONENT win32zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME LICENSE.txt
          DESTINATION wireshark COMPONENT win32zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME LICENSE.txt
          DESTINATION driver COMPONENT win32zip EXCLUDE_FROM_ALL)
  set(licenses ${PROJECT_SOURCE_DIR}/packaging/licenses)
  set(driver_licenses ${licenses}/Qt.txt ${licenses}/Qt-LICENSE.LGPLv21.txt
      ${licenses}/Qt-LGPL_EXCEPTION.txt ${licenses}/GCC-runtime.txt ${licenses}/GPL-3.txt
      ${licenses}/MinGW-w64.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS
                ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/BENCHMARKS.md
                ${PROJECT_SOURCE_DIR}/RELIABILITY.md
          DESTINATION . COMPONENT win32zip EXCLUDE_FROM_ALL)
  install(FILES ${TALVEN_DOC_PAGES} DESTINATION docs COMPONENT win32zip EXCLUDE_FROM_ALL)
  set(trace_dll ${TALVEN_TRACE_DLL})
  if(TARGET TALVEN_TCP_trace)
    set(trace_dll $<TARGET_FILE:TALVEN_TCP_trace>)
  endif()
  if(trace_dll)
    install(FILES ${trace_dll} ${PROJECT_SOURCE_DIR}/packaging/trace/TALVEN_TCP.trace.ini
            DESTINATION driver/trace COMPONENT win32zip EXCLUDE_FROM_ALL)
    list(APPEND driver_licenses ${licenses}/xxHash.txt)
  endif()
  install(FILES ${driver_licenses} DESTINATION driver/licenses COMPONENT win32zip EXCLUDE_FROM_ALL)
  # Windows' own tools (Notepad before Windows 10, the Command Prompt's
  # type and more) expect CR LF: the text files are converted as they are
  # installed into the ZIP.
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    install(CODE [[
      foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        if(file MATCHES "\\.(txt|ini|md|h|def)$")
          file(READ "${file}" text)
          string(REPLACE "\r\n" "\n" text "${text}")
          string(REPLACE "\n" "\r\n" text "${text}")
          file(WRITE "${file}" "${text}")
        endif()
      endforeach()
    ]] COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
else()
  include(cmake/TalvenDebianPackages.cmake)
endif()

include(CPack)

# SPDX-License-Identifier: MIT
# Included by cpack (CPACK_PROJECT_CONFIG_FILE), after the build: the
# library package's Depends, found by dpkg-shlibdeps from the shared
# libraries that TALVEN_DEB_LIBRARY_FILE links, as CPack's own scan would,
# in the folder TALVEN_DEB_WORK.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work ${TALVEN_DEB_WORK})
  file(REMOVE_RECURSE ${work})
  # dpkg-shlibdeps reads debian/control; an empty one serves.
  file(WRITE ${work}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${TALVEN_DEB_LIBRARY_FILE}
                  WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE result OUTPUT_VARIABLE found ERROR_VARIABLE said)
  if(NOT result EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${TALVEN_DEB_LIBRARY_FILE} "
                        "(was it built?): ${said}")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()

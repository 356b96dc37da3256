# SPDX-License-Identifier: MIT
# talven_version.h: project(VERSION) and the Qt version of the build, for
# the tools' --version. Targets include it through TALVEN_TCP::version.
if(Qt5Core_VERSION)
  set(TALVEN_QT_VERSION ${Qt5Core_VERSION})
elseif(QTVERSION)
  set(TALVEN_QT_VERSION ${QTVERSION})
elseif(TALVEN_QT4_ROOT)
  file(STRINGS "${TALVEN_QT4_ROOT}/include/QtCore/qglobal.h" version_line
       REGEX "^#define QT_VERSION_STR +\"[0-9.]+\"")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" TALVEN_QT_VERSION "${version_line}")
endif()
if(NOT TALVEN_QT_VERSION)
  message(FATAL_ERROR "cannot tell the version of the Qt this build uses")
endif()

set(TALVEN_VERSION_INCLUDE ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/talven_version.h.in
               ${TALVEN_VERSION_INCLUDE}/talven_version.h @ONLY)
add_library(talven_version INTERFACE)
target_include_directories(talven_version INTERFACE ${TALVEN_VERSION_INCLUDE})
add_library(TALVEN_TCP::version ALIAS talven_version)

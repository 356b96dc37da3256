# SPDX-License-Identifier: MIT
# The Qt the build uses, as one target per module: TALVEN_TCP::QtCore and,
# where the selected Qt has them, TALVEN_TCP::QtNetwork, TALVEN_TCP::QtGui
# and TALVEN_TCP::QtWidgets (QtGui in Qt 4). Everything links these, so
# that no part of one build sees a second Qt.
#
#   TALVEN_QT_MAJOR=5                     Qt 5 by find_package
#   TALVEN_QT_MAJOR=4                     a whole Qt 4.8 install by find_package(Qt4)
#   TALVEN_QT_MAJOR=4 TALVEN_QT4_ROOT=DIR a prebuilt Qt 4.8 tree without qmake:
#                                         DIR/include and DIR/lib (DIR/bin on Windows)
set(TALVEN_QT_MAJOR 5 CACHE STRING "Qt major version: 5, or 4 (4.8) for the Windows target")
set_property(CACHE TALVEN_QT_MAJOR PROPERTY STRINGS 4 5)
set(TALVEN_QT4_ROOT "" CACHE PATH "Prebuilt Qt 4.8 tree (include/, lib/) to use instead of find_package(Qt4)")

# Qt4::<module> from the tree, if the tree holds the module.
function(talven_import_qt4_module root module)
  if(NOT EXISTS "${root}/include/${module}")
    return()
  endif()
  if(WIN32)
    set(library "${root}/lib/lib${module}4.a")
  else()
    file(GLOB library "${root}/lib/lib${module}.so.4.*.*")
  endif()
  if(NOT EXISTS "${library}")
    message(FATAL_ERROR "${root} has include/${module} but no ${module} library for "
      "${CMAKE_SYSTEM_NAME} in lib/: is it the tree for another platform?")
  endif()
  add_library(Qt4::${module} SHARED IMPORTED GLOBAL)
  if(WIN32)
    set_target_properties(Qt4::${module} PROPERTIES
      IMPORTED_IMPLIB "${library}"
      IMPORTED_LOCATION "${root}/bin/${module}4.dll")
    # The tree's DLLs are release builds, linked as DLLs.
    set(definitions QT_DLL QT_NO_DEBUG)
  else()
    # Programs find the library at run time by its soname; a tree whose
    # links were copied as files has none, so the build links its own.
    set(location "${CMAKE_BINARY_DIR}/qt4/lib/lib${module}.so.4")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/qt4/lib")
    file(CREATE_LINK "${library}" "${location}" SYMBOLIC)
    set_target_properties(Qt4::${module} PROPERTIES
      IMPORTED_LOCATION "${location}"
      IMPORTED_SONAME "lib${module}.so.4")
    set(definitions QT_NO_DEBUG)
  endif()
  set_target_properties(Qt4::${module} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${root}/include;${root}/include/${module}"
    INTERFACE_COMPILE_DEFINITIONS "${definitions}")
  if(NOT module STREQUAL "QtCore")
    set_target_properties(Qt4::${module} PROPERTIES INTERFACE_LINK_LIBRARIES Qt4::QtCore)
  endif()
endfunction()

if(TALVEN_QT_MAJOR STREQUAL "4")
  if(TALVEN_QT4_ROOT)
    if(NOT EXISTS "${TALVEN_QT4_ROOT}/include/QtCore/qglobal.h")
      message(FATAL_ERROR "TALVEN_QT4_ROOT=${TALVEN_QT4_ROOT} holds no include/QtCore/qglobal.h")
    endif()
    file(STRINGS "${TALVEN_QT4_ROOT}/include/QtCore/qglobal.h" version_line
         REGEX "^#define QT_VERSION_STR +\"4\\.8\\.")
    if(NOT version_line)
      message(FATAL_ERROR "TALVEN_QT4_ROOT=${TALVEN_QT4_ROOT} is not a Qt 4.8 tree")
    endif()
    foreach(module QtCore QtNetwork QtGui)
      talven_import_qt4_module("${TALVEN_QT4_ROOT}" ${module})
    endforeach()
    set(TALVEN_QT_ORIGIN "the Qt 4 tree ${TALVEN_QT4_ROOT}")
  else()
    find_package(Qt4 4.8 REQUIRED COMPONENTS QtCore)
    set(TALVEN_QT_ORIGIN "the Qt 4 install found by find_package(Qt4)")
  endif()
  set(modules Core=Qt4::QtCore Network=Qt4::QtNetwork Gui=Qt4::QtGui Widgets=Qt4::QtGui)
elseif(TALVEN_QT_MAJOR STREQUAL "5")
  find_package(Qt5 5.6 REQUIRED COMPONENTS Core)
  find_package(Qt5 5.6 QUIET OPTIONAL_COMPONENTS Network Gui Widgets)
  set(TALVEN_QT_ORIGIN "Qt 5")
  set(modules Core=Qt5::Core Network=Qt5::Network Gui=Qt5::Gui Widgets=Qt5::Widgets)
elseif(TALVEN_QT_MAJOR STREQUAL "6")
  message(FATAL_ERROR
    "TALVEN_TCP cannot be built against Qt 6: its QByteArray and QString are no "
    "longer one pointer wide, so VarItem and ComFrame would not have the byte "
    "layout the host reads (VarItem 60 bytes, ComFrame 92 on 32-bit). "
    "Use TALVEN_QT_MAJOR=5 (Qt 5) or TALVEN_QT_MAJOR=4 (Qt 4.8).")
else()
  message(FATAL_ERROR "TALVEN_QT_MAJOR must be 4 or 5, not '${TALVEN_QT_MAJOR}'")
endif()

foreach(pair ${modules})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 imported)
  if(TARGET ${imported})
    add_library(TALVEN_TCP::Qt${name} ALIAS ${imported})
  endif()
endforeach()

# Stops the configure if the selected Qt lacks a module that `who` needs,
# rather than building it against some other Qt.
function(talven_require_qt who)
  foreach(name ${ARGN})
    if(NOT TARGET TALVEN_TCP::Qt${name})
      message(FATAL_ERROR
        "${who} needs Qt's ${name} module, which ${TALVEN_QT_ORIGIN} does not have. "
        "Configure with -DTALVEN_BUILD_TOOLS=OFF to build the library and its tests "
        "only, or point the build at a Qt that has ${name}.")
    endif()
  endforeach()
endfunction()

# SPDX-License-Identifier: MIT
# Cross build of TALVEN_TCP.dll for 32-bit Windows on Debian (package
# g++-mingw-w64-i686). The win32 thread model, like the Qt 4.8 DLLs the
# library links: the DLL then needs libgcc_s_dw2-1.dll and libstdc++-6.dll
# of that model beside it at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALVEN_MINGW_PREFIX i686-w64-mingw32)
if(NOT DEFINED TALVEN_MINGW_THREADS)
  set(TALVEN_MINGW_THREADS win32)
endif()
set(CMAKE_C_COMPILER ${TALVEN_MINGW_PREFIX}-gcc-${TALVEN_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${TALVEN_MINGW_PREFIX}-g++-${TALVEN_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${TALVEN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALVEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

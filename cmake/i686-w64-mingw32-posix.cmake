# SPDX-License-Identifier: MIT
# The same cross build with MinGW's POSIX thread model, for the Windows test
# programs only: GoogleTest needs std::mutex, which the win32 model lacks.
# The programs link libgcc and libstdc++ statically and need
# libwinpthread-1.dll beside them.
set(TALVEN_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32.cmake)

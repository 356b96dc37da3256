# SPDX-License-Identifier: MIT
# The folder a Windows user unpacks and runs the tools from: talven-host.exe,
# rangefinder-sim.exe and talven-trace.exe, TALVEN_TCP.dll beside them (where talven-host
# looks first), the Qt 4.8 DLLs, the MinGW run time DLLs, a note with
# the first commands, and the terms: TALVEN_TCP's in LICENSE.txt, and
# in licenses/ those of Qt, the GCC and MinGW-w64 run time and the code
# compiled into the programs. Nothing else has to be installed.
#
#   target tools-dist            the folder in the build: ${CMAKE_BINARY_DIR}/tools-dist
#                                (the programs' symbols apart in tools-symbols/)
#   component windows_tools      that folder installed to tools/, for a package
#
# The tools link libgcc and libstdc++ statically but need MinGW's POSIX
# threads (libwinpthread-1.dll); the DLL and Qt need the win32-model
# libgcc_s_dw2-1.dll and libstdc++-6.dll.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TALVEN_WINDOWS_RUNTIME_DLLS ${winpthread})
foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll)
  execute_process(COMMAND ${TALVEN_MINGW_PREFIX}-g++-win32 -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND TALVEN_WINDOWS_RUNTIME_DLLS ${path})
endforeach()
foreach(path IN LISTS TALVEN_WINDOWS_RUNTIME_DLLS)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW run time DLL not found: '${path}' (Debian g++-mingw-w64-i686)")
  endif()
endforeach()

# Each program carries its manifest: the Windows versions it is made for
# (7 and later) and that it runs as the user who starts it.
enable_language(RC)
set(TALVEN_PROGRAM_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/win32/program.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/win32/program.rc.in
  ${CMAKE_BINARY_DIR}/manifest/program.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/manifest/program.rc PROPERTIES
  OBJECT_DEPENDS ${TALVEN_PROGRAM_MANIFEST})
foreach(program talven-host rangefinder-sim talven-trace)
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/manifest/program.rc)
endforeach()

# The folder's files as built: the driver DLL (the tested one, byte for
# byte, with the COFF symbols the Windows tests read), Qt's DLLs (already
# without symbols) and the note.
set(TALVEN_WINDOWS_TOOLS_AS_BUILT
  $<TARGET_FILE:TALVEN_TCP>
  $<TARGET_FILE:TALVEN_TCP::QtCore>
  $<TARGET_FILE:TALVEN_TCP::QtNetwork>
  $<TARGET_FILE:TALVEN_TCP::QtGui>
  ${PROJECT_SOURCE_DIR}/packaging/win32/FIRST-COMMANDS.txt)
set(licenses ${PROJECT_SOURCE_DIR}/packaging/licenses)
set(TALVEN_WINDOWS_TOOLS_LICENSES
  ${licenses}/Qt.txt ${licenses}/Qt-LICENSE.LGPLv21.txt ${licenses}/Qt-LGPL_EXCEPTION.txt
  ${licenses}/GCC-runtime.txt ${licenses}/GPL-3.txt ${licenses}/MinGW-w64.txt
  ${licenses}/fmt.txt ${licenses}/nlohmann-json.txt ${licenses}/xxHash.txt)

# The programs and MinGW's run-time DLLs go in stripped: their symbols and
# debug information were two thirds of the folder. Each program's symbols
# stay in the build, in tools-symbols/NAME.exe.debug, which the stripped
# program names (its .gnu_debuglink), for reading a crash report; the
# run-time DLLs' are in Debian's MinGW package. The folder is made before
# the Windows tools' tests run, and the ZIP is made of it: what ships is
# what was tested.
set(TALVEN_WINDOWS_TOOLS_DIR ${CMAKE_BINARY_DIR}/tools-dist)
set(symbols ${CMAKE_BINARY_DIR}/tools-symbols)
set(strip_commands)
foreach(program talven-host rangefinder-sim talven-trace)
  set(debug ${symbols}/$<TARGET_FILE_NAME:${program}>.debug)
  set(shipped ${TALVEN_WINDOWS_TOOLS_DIR}/$<TARGET_FILE_NAME:${program}>)
  list(APPEND strip_commands
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${debug}
    COMMAND ${CMAKE_STRIP} --strip-all -o ${shipped} $<TARGET_FILE:${program}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug} ${shipped})
endforeach()
foreach(dll IN LISTS TALVEN_WINDOWS_RUNTIME_DLLS)
  get_filename_component(name ${dll} NAME)
  list(APPEND strip_commands
    COMMAND ${CMAKE_STRIP} --strip-all -o ${TALVEN_WINDOWS_TOOLS_DIR}/${name} ${dll})
endforeach()

add_custom_target(tools-dist ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TALVEN_WINDOWS_TOOLS_DIR} ${symbols}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVEN_WINDOWS_TOOLS_DIR}/licenses ${symbols}
  COMMAND ${CMAKE_COMMAND} -E copy ${TALVEN_WINDOWS_TOOLS_AS_BUILT} ${TALVEN_WINDOWS_TOOLS_DIR}
  ${strip_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${TALVEN_WINDOWS_TOOLS_DIR}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${TALVEN_WINDOWS_TOOLS_LICENSES} ${TALVEN_WINDOWS_TOOLS_DIR}/licenses
  COMMENT "The unpack-and-run folder ${TALVEN_WINDOWS_TOOLS_DIR}"
  VERBATIM)
add_dependencies(tools-dist talven-host rangefinder-sim talven-trace)

install(DIRECTORY ${TALVEN_WINDOWS_TOOLS_DIR}/
        DESTINATION tools COMPONENT windows_tools EXCLUDE_FROM_ALL)

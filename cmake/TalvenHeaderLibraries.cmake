# SPDX-License-Identifier: MIT
# The header libraries the tools use, taken the same way by every build,
# cross builds included: the build machine's copy, linked alone into an
# include folder of the build's own (the rest of /usr/include would shadow a
# cross tool chain's headers).
function(talven_header_library target folder header)
  string(MAKE_C_IDENTIFIER "TALVEN_${folder}_INCLUDE" found)
  find_path(${found} ${folder}/${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include ${CMAKE_BINARY_DIR}/header-libraries/${folder})
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${${found}}/${folder} ${include}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include})
  target_compile_definitions(${target} INTERFACE ${ARGN})
endfunction()

talven_header_library(talven_json nlohmann json.hpp)
# Boost.Beast and Boost.Asio, for talven-host --serve (tools/serve/).
talven_header_library(talven_boost boost beast.hpp)
# {fmt} from its headers too, so that no build needs a libfmt of its own
# word size or platform, but not in its header-only mode, which compiles
# all of {fmt} again in every file that includes it (some 3 s of CPU each):
# its compiled part is built once, here, with the build's own flags.
talven_header_library(talven_fmt_headers fmt format.h)
add_library(talven_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_compiled.cpp)
talven_language(talven_fmt TOOL)
target_link_libraries(talven_fmt PUBLIC talven_fmt_headers)

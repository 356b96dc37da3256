# The header-only libraries the tools use, taken the same way by every build,
# cross builds included: the build machine's copy, linked alone into an
# include folder of the build's own (the rest of /usr/include would shadow a
# cross tool chain's headers). {fmt} in its header-only mode, so that no
# build needs a libfmt of its own word size or platform.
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
talven_header_library(talven_fmt fmt format.h FMT_HEADER_ONLY)

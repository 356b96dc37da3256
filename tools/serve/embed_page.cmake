# SPDX-License-Identifier: MIT
# talven_embed_page(<folder> <output>): the page the server sends, as one
# file: <folder>'s page.html with page.css and page.js written in place of
# the lines that name them, into <output> as the bytes of
# serve::livePage(). Done when CMake configures, and again whenever one of
# the files changes.
function(talven_embed_page folder output)
  set(sources ${folder}/page.html ${folder}/page.css ${folder}/page.js)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources} ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  file(READ ${folder}/page.html page)
  file(READ ${folder}/page.css style)
  file(READ ${folder}/page.js script)
  set(style_line "<link rel=\"stylesheet\" href=\"page.css\">")
  set(script_line "<script src=\"page.js\"></script>")
  foreach(line IN ITEMS "${style_line}" "${script_line}")
    string(FIND "${page}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${folder}/page.html lacks the line ${line}")
    endif()
  endforeach()
  string(FIND "${style}" "</style" at_style)
  string(FIND "${script}" "</script" at_script)
  if(NOT at_style EQUAL -1 OR NOT at_script EQUAL -1)
    message(FATAL_ERROR "page.css and page.js may hold no </style or </script: the page's element would end there")
  endif()
  string(REPLACE "${style_line}" "<style>\n${style}</style>" page "${page}")
  string(REPLACE "${script_line}" "<script>\n${script}</script>" page "${page}")
  file(WRITE ${output}.html "${page}")
  file(READ ${output}.html bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  # Sixteen bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  file(WRITE ${output}.new
    "// Made by tools/serve/embed_page.cmake from tools/serve/page/.\n"
    "#include \"serve/live_page_p.h\"\n\n"
    "namespace serve {\n\nnamespace {\n\nconst unsigned char kPage[${size}] = {\n${bytes}};\n\n}\n\n"
    "std::string_view livePage()\n{\n"
    "    return std::string_view(reinterpret_cast<const char *>(kPage), sizeof kPage);\n}\n\n"
    "} // namespace serve\n")
  # Left as it is when the page is: nothing to build again.
  configure_file(${output}.new ${output} COPYONLY)
endfunction()

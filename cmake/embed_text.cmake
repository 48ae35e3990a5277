# Writes a C++ source holding one text file as a character array.
# Inputs: OUT (the .cpp file), IN (the text file), NAME (the array's name),
# HEADER (the header that declares it); optionally STYLE, a style sheet put in
# place of the text's <link rel="stylesheet" href="NAME.css"> of that file's
# name, and SCRIPT, a script put in place of its <script src="NAME.js">
# </script> the same way, so that the page needs no other file.
file(READ "${IN}" text)
if(DEFINED STYLE)
  get_filename_component(style_name "${STYLE}" NAME)
  set(link "<link rel=\"stylesheet\" href=\"${style_name}\">")
  string(FIND "${text}" "${link}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN} has no ${link}")
  endif()
  file(READ "${STYLE}" style)
  string(REPLACE "${link}" "<style>\n${style}</style>" text "${text}")
endif()
if(DEFINED SCRIPT)
  get_filename_component(script_name "${SCRIPT}" NAME)
  set(tag "<script src=\"${script_name}\"></script>")
  string(FIND "${text}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN} has no ${tag}")
  endif()
  file(READ "${SCRIPT}" script)
  string(REPLACE "${tag}" "<script>\n${script}</script>" text "${text}")
endif()
string(LENGTH "${text}" size)
set(body "// Written by the build from ${IN}: do not edit.\n#include \"${HEADER}\"\n\n")
string(APPEND body "const char ${NAME}[] = R\"zdtext(${text})zdtext\";\n")
string(APPEND body "const unsigned long ${NAME}Size = ${size};\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)

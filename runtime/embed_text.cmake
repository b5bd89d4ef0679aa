# Writes a C++ header holding a text file as a character array, so that the
# bootstrap script stays a Perl file of its own in the repository.
#   cmake -DINPUT=<file> -DOUTPUT=<header> -DSYMBOL=<name> -P embed_text.cmake
file(READ "${INPUT}" content)
get_filename_component(name "${INPUT}" NAME)
set(delimiter "zem_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${name} holds the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name} by runtime/embed_text.cmake; edit that file.\n"
  "#pragma once\n"
  "inline constexpr char ${SYMBOL}[] = R\"${delimiter}(${content})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# Writes a C++ header holding text files, one after the other, as one
# character array, so that the bootstrap script stays Perl files of their own
# in the repository.
#   cmake -DINPUTS=<file>;<file>... -DOUTPUT=<header> -DSYMBOL=<name> -P embed_text.cmake
set(content "")
set(names "")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" text)
  string(APPEND content "${text}")
  get_filename_component(name "${input}" NAME)
  list(APPEND names ${name})
endforeach()
list(JOIN names " and " names)
set(delimiter "zem_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${names} hold the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${names} by runtime/embed_text.cmake; edit those files.\n"
  "#pragma once\n"
  "inline constexpr char ${SYMBOL}[] = R\"${delimiter}(${content})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

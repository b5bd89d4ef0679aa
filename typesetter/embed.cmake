# Writes a C++ header that holds a text file as a string constant, so that the
# library carries a source file (the viewer's page script) that stays a file
# of its own in the repository.
#   cmake -DINPUT=file -DOUTPUT=header.h -DSYMBOL=kName -P embed.cmake
file(READ "${INPUT}" content)
get_filename_component(name "${INPUT}" NAME)
string(FIND "${content}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${name} holds the raw string delimiter )embedded\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name} by embed.cmake; edit that file instead.\n"
  "#pragma once\n"
  "#include <string_view>\n"
  "namespace typesetter {\n"
  "inline constexpr std::string_view ${SYMBOL} = R\"embedded(${content})embedded\";\n"
  "}  // namespace typesetter\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

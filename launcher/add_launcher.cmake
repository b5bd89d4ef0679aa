# add_launcher(<target> OUTPUT_NAME <name> RUNTIME <file-or-target>
#              [LIBRARIES <file-or-target>...] [OUTPUT_DIRECTORY <dir>])
#
# Builds a launcher executable whose embedded file table holds RUNTIME as
# entry 0 (written under the program's own name when it runs) and each of
# LIBRARIES under its own file name, in order. A library given as a file
# path keeps the name of that path (a link such as libfoo.so.6 is embedded
# with its target's bytes under the link's name).
function(add_launcher target)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_NAME;RUNTIME;OUTPUT_DIRECTORY"
                        "LIBRARIES")
  if(NOT ARG_OUTPUT_NAME OR NOT ARG_RUNTIME)
    message(FATAL_ERROR "add_launcher(${target}): OUTPUT_NAME and RUNTIME are required")
  endif()

  set(list_content "")
  set(depends "")
  foreach(item IN LISTS ARG_RUNTIME ARG_LIBRARIES)
    if(TARGET ${item})
      string(APPEND list_content "$<TARGET_FILE_NAME:${item}>\t$<TARGET_FILE:${item}>\n")
    else()
      get_filename_component(path "${item}" ABSOLUTE)
      get_filename_component(name "${item}" NAME)
      string(APPEND list_content "${name}\t${path}\n")
    endif()
    list(APPEND depends ${item})
  endforeach()

  # The CRC-32 tool runs on the build machine (launcher/CMakeLists.txt).
  if(CMAKE_CROSSCOMPILING)
    set(crc32_tool ${CMAKE_BINARY_DIR}/host/launcher_crc32)
  else()
    set(crc32_tool $<TARGET_FILE:launcher_crc32>)
  endif()
  if(WIN32)
    set(image_format PE)
  else()
    set(image_format ELF)
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded)
  file(GENERATE OUTPUT ${dir}/files.list CONTENT "${list_content}")
  add_custom_command(
    OUTPUT ${dir}/embedded_files.cc
    COMMAND ${CMAKE_COMMAND} -DLIST=${dir}/files.list
            -DOUTPUT=${dir}/embedded_files.cc
            -DCRC32_TOOL=${crc32_tool} -DFORMAT=${image_format} -P ${here}/embed_files.cmake
    DEPENDS ${depends} ${dir}/files.list ${here}/embed_files.cmake launcher_crc32
    COMMENT "Embedding the runtime files of ${target}"
    VERBATIM)

  add_executable(${target} ${here}/main.cc ${here}/damage_guard_start-${platform_suffix}.cc
                 ${dir}/embedded_files.cc)
  target_link_libraries(${target} PRIVATE launcher_core)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  # Linked statically: the launcher depends on no shared library at all, and
  # starts without the dynamic loader's work. Unused code of the static
  # libraries (the archive writer, most of the C++ library) is left out.
  target_link_options(${target} PRIVATE -static -static-libstdc++ -static-libgcc
                      -Wl,--gc-sections)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  # It starts at the damage guard (launcher/damage_guard_start-*.cc), ahead
  # of the C library's own start-up.
  if(WIN32 OR CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_link_options(${target} PRIVATE -Wl,-e,launcher_entry)
  endif()
  # Sealed after linking: the image's size and CRC-32 go into its seal,
  # which the launcher checks its program file against at every start.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${crc32_tool} --seal $<TARGET_FILE:${target}>
    VERBATIM)
  add_dependencies(${target} launcher_crc32)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
endfunction()

# Building program files: an application archive (the zip part) and the
# program file itself (launcher image + FILE records + zip + cache id).

# add_app_archive(<target> OUTPUT <zip> NAME <dist name>
#                 MEMBERS <member>=<file>... [DEPENDS <target-or-file>...])
#
# Writes the application archive with the build machine's Perl and its zip
# reader: the members, MANIFEST and META.yml.
function(add_app_archive target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT;NAME" "MEMBERS;DEPENDS")
  set(files "")
  foreach(member IN LISTS ARG_MEMBERS)
    string(REGEX REPLACE "^[^=]*=" "" file "${member}")
    list(APPEND files "${file}")
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${ZEM_PERL} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_app_archive.pl
            ${ARG_OUTPUT} ${ARG_NAME} ${ARG_MEMBERS}
    DEPENDS ${files} ${ARG_DEPENDS} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_app_archive.pl
    COMMENT "Writing the application archive ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()

# add_program_file(<target> OUTPUT <file> LAUNCHER <launcher target>
#                  [ARCHIVE <zip> ARCHIVE_TARGET <target>])
#
# Writes a program file: the launcher's image, a FILE record for every
# module the runtime's bootstrap needs before it can read a zip archive,
# then the application archive (a program file without one takes the
# runtime's options), and the cache-id record.
function(add_program_file target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT;LAUNCHER;ARCHIVE;ARCHIVE_TARGET" "")
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND write_program_file ${ARG_OUTPUT} $<TARGET_FILE:${ARG_LAUNCHER}>
            ${ZEM_RECORDS_LIST} ${ARG_ARCHIVE}
    DEPENDS write_program_file ${ARG_LAUNCHER} zem_records ${ZEM_RECORDS_LIST}
            ${ARG_ARCHIVE} ${ARG_ARCHIVE_TARGET}
    COMMENT "Writing the program file ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

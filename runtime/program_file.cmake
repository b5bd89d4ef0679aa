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
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/trailing_archive.pl
    COMMENT "Writing the application archive ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()

# add_program_file(<target> OUTPUT <file> ARCHIVE <zip> ARCHIVE_TARGET <target>)
#
# Packs a program file with the general loader: its launcher image, a FILE
# record for every module the runtime needs before it can read a zip
# archive, the application archive, and the cache-id record.
function(add_program_file target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT;ARCHIVE;ARCHIVE_TARGET" "")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E env ZEM_GLOBAL_CLEAN=1
            ${ZEM_TARGET_RUNNER} ${ZEM_GENERAL_LOADER} -q -B -O${ARG_OUTPUT} ${ARG_ARCHIVE}
    DEPENDS zeml ${ZEM_GENERAL_LOADER} ${ARG_ARCHIVE} ${ARG_ARCHIVE_TARGET}
    COMMENT "Packing the program file ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

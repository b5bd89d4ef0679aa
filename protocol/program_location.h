// Finding the program file that is running, and the two path rules of the
// launcher: base name and folder.
#ifndef PROTOCOL_PROGRAM_LOCATION_H_
#define PROTOCOL_PROGRAM_LOCATION_H_

#include <stddef.h>

// Longest path the launcher builds while locating itself, terminator included.
constexpr size_t max_program_path = 32767;

// The program path: the system's answer, else argv0 when it names a folder,
// else the first executable argv0 found on `path_copy` (a changeable copy of
// PATH's value, or null), else argv0. Assigns the result to ZEM_PROGNAME.
// Returns a new string or argv0 itself. `path_copy` may be cut up.
const char* locate_self(const char* argv0, char* path_copy);

// locate_self() without asking the system first.
const char* locate_on_path(const char* argv0, char* path_copy);

// locate_self() over the PATH of the environment: the program file, which
// is then in ZEM_PROGNAME too.
const char* locate_program(const char* argv0);

// The text after the last separator of `path`, or `path` itself.
const char* base_name(const char* path);

// The folder part of `path`: "." for a null or empty path and for a path
// without a named parent folder, as a new string; null when it is longer
// than the launcher's paths may be.
char* folder_of(const char* path);

#endif  // PROTOCOL_PROGRAM_LOCATION_H_

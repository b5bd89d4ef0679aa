// The launcher's run: reset the protocol, pick and fill the cache
// directory, start the runtime with the caller's arguments, wait, clean up.
#ifndef LAUNCHER_RUN_H_
#define LAUNCHER_RUN_H_

#include "launcher/embedded_files.h"

// True for an argument that would not survive being joined into one command
// line unquoted: empty, ending in a backslash, or holding a blank, tab, line
// feed, carriage return, vertical tab or double quote.
bool needs_quoting(const char* arg);

// The argument in double quotes, backslashes and quotes escaped so that a
// command-line splitter gives back exactly `arg`; a new string.
char* quote_for_child(const char* arg);

// Runs the launcher with its argument vector and embedded file table, and
// returns its exit status: the child's, 255 when the launcher itself fails,
// -1 when the child cannot be started. `argv` is changed in place.
int run_launcher(char** argv, const EmbeddedFile* table);

#endif  // LAUNCHER_RUN_H_

// The runtime main executable's front end: an embedded Perl interpreter that
// runs the bootstrap script with the caller's arguments, and the clean-up
// after it.
#ifndef RUNTIME_FRONT_END_H_
#define RUNTIME_FRONT_END_H_

#include <vector>

// The interpreter's argument vector: argv[0], "-e", the script, "--", then
// argv[1] onward unchanged, and a null pointer.
std::vector<char*> interpreter_arguments(int argc, char** argv,
                                         const char* script);

// Runs the bootstrap script and returns the exit status of the run: the
// application's, or the interpreter's for an error it raised.
int run_front_end(int argc, char** argv, char** env);

#endif  // RUNTIME_FRONT_END_H_

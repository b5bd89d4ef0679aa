// The arguments a launcher hands to the runtime it starts, kept off the
// command lines every user of the machine can read.
#ifndef PROTOCOL_ARGUMENTS_H_
#define PROTOCOL_ARGUMENTS_H_

// The variable that carries them; its value is readable only by the user.
inline constexpr char handed_arguments_variable[] = "ZEM_ARGV";

// Stores the arguments for the runtime in handed_arguments_variable, not on
// its command line. `args` ends with a null pointer. 0, or -1 when they
// could not be stored.
int hand_down_arguments(char* const* args);

// The arguments handed down, after `argv0`: a new vector ended by a null
// pointer (each string new as well), or null when none were. The variable
// is overwritten in place and removed, so neither the runtime's children
// nor a look at its environment find the text.
char** take_handed_arguments(const char* argv0);

// Overwrites each argument after the first in place, so that the process's
// command line, which every user can read, no longer shows them.
void wipe_arguments(char** argv);

#endif  // PROTOCOL_ARGUMENTS_H_

// The PE Subsystem field (console or windowed program), copied from the
// program file into the runtime main executable so both start alike.
#ifndef LAUNCHER_SUBSYSTEM_H_
#define LAUNCHER_SUBSYSTEM_H_

// Checks the DOS and PE headers of the open file and leaves it positioned
// at the Subsystem field. A failed check prints "assertion failed: ..." on
// standard error and returns false.
bool seek_subsystem(int fd);

// Copies the Subsystem field of `program` into `runtime`. A program file
// that is no PE image has no such field, and nothing is done.
void copy_subsystem(const char* program, const char* runtime);

// copy_subsystem() from the open program file into the file `runtime` of
// the open folder `dir`.
void copy_subsystem_at(int program_fd, int dir, const char* runtime);

#endif  // LAUNCHER_SUBSYSTEM_H_

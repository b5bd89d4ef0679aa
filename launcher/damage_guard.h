// Until the launcher has checked its own image against its seal, a fault
// (a bad memory access, an illegal instruction, a division fault) can only
// come from a damaged program file: it ends the run with one line saying
// so, and status 255, instead of a crash by a signal.
#ifndef LAUNCHER_DAMAGE_GUARD_H_
#define LAUNCHER_DAMAGE_GUARD_H_

// Installed first thing, before the launcher's own initialisers run.
// `program` is how the launcher was called (its argv[0]), for the message;
// the message is composed here, so that the guard's handler only writes it.
void install_damage_guard(const char* program);

// Removed once the seal check has passed: a fault after it is a fault of
// the program, not of its file, and ends the process as usual.
void remove_damage_guard();

#endif  // LAUNCHER_DAMAGE_GUARD_H_

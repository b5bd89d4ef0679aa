// Until the launcher has checked its own image against its seal, a fault
// (a bad memory access, an illegal instruction, a division fault, a
// breakpoint, a failed assertion of the C library) can only come from a
// damaged program file: it ends the run with a line saying so, and status
// 255, instead of a crash by a signal.
#ifndef LAUNCHER_DAMAGE_GUARD_H_
#define LAUNCHER_DAMAGE_GUARD_H_

// Installed first thing, at the executable's entry point where the system
// allows it, else before the launcher's own initialisers run; it makes no
// call of the C library, which may not have started yet. `program` is how
// the launcher was called (its argv[0]), for the message.
void install_damage_guard(const char* program);

// Removed once the seal check has passed: a fault after it is a fault of
// the program, not of its file, and ends the process as usual.
void remove_damage_guard();

#endif  // LAUNCHER_DAMAGE_GUARD_H_

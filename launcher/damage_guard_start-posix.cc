// Part of each launcher executable (not of the library, which tests link
// too): the damage guard goes in before any initialiser of the program runs.
#include "launcher/damage_guard.h"

namespace {

void guard_until_checked(int, char** argv, char**) { install_damage_guard(argv ? argv[0] : nullptr); }

// The pre-initialisers run first, before the constructors of the image.
__attribute__((section(".preinit_array"), used)) void (*const guard_entry)(int, char**, char**) =
    guard_until_checked;

}  // namespace

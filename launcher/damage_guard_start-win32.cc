// Part of each launcher executable (not of the library, which tests link
// too): the damage guard goes in before anything else of the image runs.
#include "launcher/damage_guard.h"

// The C runtime's own entry point for a console program.
extern "C" int mainCRTStartup();

// The executable's entry point (the link names it), ahead of the C
// runtime's: its start-up (the heap, the command line, the initialisers of
// the program) is code and data of this image.
extern "C" int launcher_entry() {
  install_damage_guard(nullptr);
  return mainCRTStartup();
}

// Part of each launcher executable (not of the library, which tests link
// too): the damage guard goes in before anything else of the image runs.
#include "launcher/damage_guard.h"

#if defined(__x86_64__)
// The executable's entry point (the link names it), ahead of the C
// library's: that library's start-up (its choice of string functions for
// the processor, thread storage, the tables of its loader) is code and data
// of this image, and runs before any initialiser of the program. It takes
// argv[0] from the initial stack and goes on to the C library's entry with
// the stack and registers as the system left them.
extern "C" __attribute__((no_stack_protector, used)) void damage_guard_at_entry(const char* program) {
  install_damage_guard(program);
}
asm(R"(
  .text
  .globl launcher_entry
  .type launcher_entry,@function
launcher_entry:
  mov 8(%rsp), %rdi
  push %rdx
  push %rdx
  call damage_guard_at_entry
  pop %rdx
  pop %rdx
  jmp _start
  .size launcher_entry, .-launcher_entry
)");
#else
namespace {
void guard_until_checked(int, char** argv, char**) { install_damage_guard(argv ? argv[0] : nullptr); }
// The pre-initialisers run before the constructors of the image.
__attribute__((section(".preinit_array"), used)) void (*const guard_entry)(int, char**, char**) =
    guard_until_checked;
}  // namespace
#endif

#include "launcher/damage_guard.h"

#include <signal.h>
#include <stddef.h>
#include <sys/syscall.h>

// Everything here may run before the C library has started (on x86-64 the
// guard goes in at the executable's entry point, ahead of the C library's
// own start-up, which is code of this image too): system calls of its own,
// no library call, no stack protector (its canary lives in thread storage
// that is not set up yet), no structure filled by a library call.
#define GUARD_CODE __attribute__((no_stack_protector, noinline))

namespace {

// The faults of damaged code or data; and the C library's own assertions
// (abort) and breakpoint bytes (trap), which before the check can only come
// of damage too.
constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

const char* program_name = nullptr;
// A stack of its own: the damage may have left the stack pointer wrong.
alignas(16) char handler_stack[65536];

constexpr char said[] =
    ": the program file is damaged: its launcher failed before checking its image; it cannot run\n";

#if defined(__x86_64__)
GUARD_CODE long raw_syscall(long number, long a, long b, long c, long d) {
  long result;
  register long r10 asm("r10") = d;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return result;
}

// The kernel's own sigaction record; its handler must name the code that
// returns from a handler, though this handler never returns.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};
constexpr unsigned long restorer_flag = 0x04000000;  // SA_RESTORER
extern "C" void damage_guard_restorer();
asm(R"(
  .text
  .type damage_guard_restorer,@function
damage_guard_restorer:
  mov $15, %eax
  syscall
  .size damage_guard_restorer, .-damage_guard_restorer
)");
#else
extern "C" long syscall(long number, ...);
long raw_syscall(long number, long a, long b, long c, long d) { return syscall(number, a, b, c, d); }
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  unsigned long mask;
};
#endif

GUARD_CODE void set_action(int number, void (*handler)(int), unsigned long flags) {
  KernelAction action;
  action.handler = handler;
  action.flags = flags;
  action.mask = 0;
#if defined(__x86_64__)
  action.flags |= restorer_flag;
  action.restorer = damage_guard_restorer;
#endif
  raw_syscall(SYS_rt_sigaction, number, reinterpret_cast<long>(&action), 0, sizeof action.mask);
}

GUARD_CODE void write_all(const char* text, size_t size) {
  while (size > 0) {
    long n = raw_syscall(SYS_write, 2, reinterpret_cast<long>(text), static_cast<long>(size), 0);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes the line and ends the process: nothing of the C library (which
// may not have started, or may be what is damaged).
GUARD_CODE void report_damage(int) {
  const volatile char* name = program_name ? program_name : "viewer";
  size_t length = 0;
  while (length < 4096 && name[length] != '\0') ++length;
  write_all(const_cast<const char*>(name), length);
  write_all(said, sizeof said - 1);
  raw_syscall(SYS_exit_group, 255, 0, 0, 0);
}

}  // namespace

GUARD_CODE void install_damage_guard(const char* program) {
  program_name = program;
  stack_t stack;
  stack.ss_sp = handler_stack;
  stack.ss_flags = 0;
  stack.ss_size = sizeof handler_stack;
  raw_syscall(SYS_sigaltstack, reinterpret_cast<long>(&stack), 0, 0, 0);
  for (int number : guarded_signals) set_action(number, report_damage, SA_ONSTACK);
}

void remove_damage_guard() {
  for (int number : guarded_signals) set_action(number, SIG_DFL, 0);
  stack_t stack;
  stack.ss_sp = nullptr;
  stack.ss_flags = SS_DISABLE;
  stack.ss_size = 0;
  raw_syscall(SYS_sigaltstack, reinterpret_cast<long>(&stack), 0, 0, 0);
}

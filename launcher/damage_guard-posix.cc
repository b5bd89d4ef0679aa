#include "launcher/damage_guard.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

char message[4096];
size_t message_size = 0;
// A stack of its own: the damage may have left the stack pointer wrong.
alignas(16) char handler_stack[65536];

// Async-signal-safe: a write of the message composed beforehand, and _exit.
void report_damage(int) {
  ssize_t written = write(STDERR_FILENO, message, message_size);
  (void)written;
  _exit(255);
}

void append(const char* text, size_t limit) {
  size_t n = strnlen(text, limit);
  if (n > sizeof message - message_size) n = sizeof message - message_size;
  memcpy(message + message_size, text, n);
  message_size += n;
}

}  // namespace

void install_damage_guard(const char* program) {
  static const char said[] =
      ": the program file is damaged: its launcher failed before checking its image; it cannot run\n";
  message_size = 0;
  append(program ? program : "viewer", sizeof message - sizeof said);
  append(said, sizeof said);

  stack_t stack = {};
  stack.ss_sp = handler_stack;
  stack.ss_size = sizeof handler_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_handler = report_damage;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int number : guarded_signals) sigaction(number, &action, nullptr);
}

void remove_damage_guard() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : guarded_signals) sigaction(number, &action, nullptr);
  stack_t stack = {};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
}

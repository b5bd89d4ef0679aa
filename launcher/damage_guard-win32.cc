#include "launcher/damage_guard.h"

#include <windows.h>

// Everything here may run before the C runtime has started (the guard goes
// in at the executable's entry point, ahead of the runtime's own start-up,
// which is code of this image too): calls of the system's own libraries
// only, which the loader has bound before the entry point runs.

namespace {

PVOID guard_handle = nullptr;
// The program file's path, for the message; `program` is not known this
// early on Windows (the command line is parsed by the C runtime).
char program_path[MAX_PATH + 1];

constexpr char said[] =
    ": the program file is damaged: its launcher failed before checking its image; it cannot run\r\n";

void write_all(HANDLE out, const char* text, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(out, text, size, &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

// The faults of damaged code or data, and the breakpoint bytes of the
// compiler's traps, which before the check can only come of damage too.
bool is_guarded(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

// Writes the line and ends the process: nothing of the C runtime (which may
// not have started, or may be what is damaged).
LONG CALLBACK report_damage(EXCEPTION_POINTERS* info) {
  if (!is_guarded(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  const char* name = program_path[0] ? program_path : "viewer";
  DWORD length = 0;
  while (length < MAX_PATH && name[length] != '\0') ++length;
  write_all(out, name, length);
  write_all(out, said, sizeof said - 1);
  TerminateProcess(GetCurrentProcess(), 255);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_damage_guard(const char* program) {
  if (program) {
    lstrcpynA(program_path, program, sizeof program_path);
  } else {
    DWORD n = GetModuleFileNameA(nullptr, program_path, sizeof program_path);
    if (n == 0 || n >= sizeof program_path) program_path[0] = '\0';
  }
  // First in line, ahead of any handler the C runtime installs later.
  guard_handle = AddVectoredExceptionHandler(1, report_damage);
}

void remove_damage_guard() {
  if (guard_handle) RemoveVectoredExceptionHandler(guard_handle);
  guard_handle = nullptr;
}

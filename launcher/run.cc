#include "launcher/run.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/damage_guard.h"
#include "launcher/image_seal.h"
#include "launcher/subsystem.h"
#include "protocol/arguments.h"
#include "protocol/cache_directory.h"
#include "protocol/cleanup.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/preload.h"
#include "protocol/program_location.h"

bool needs_quoting(const char* arg) {
  size_t n = strlen(arg);
  return n == 0 || arg[n - 1] == '\\' || strpbrk(arg, " \t\n\r\v\"") != nullptr;
}

char* quote_for_child(const char* arg) {
  size_t n = strlen(arg);
  char* out = static_cast<char*>(malloc(2 * n + 3));
  if (!out) return nullptr;
  char* o = out;
  *o++ = '"';
  for (const char* p = arg; *p;) {
    if (*p == '\\') {
      size_t run = strspn(p, "\\");
      // Backslashes are literal unless a quote follows; before a quote, or
      // before the closing quote, each must be doubled.
      size_t copies = (p[run] == '"' || p[run] == '\0') ? 2 * run : run;
      memset(o, '\\', copies);
      o += copies;
      p += run;
    } else if (*p == '"') {
      *o++ = '\\';
      *o++ = *p++;
    } else {
      *o++ = *p++;
    }
  }
  *o++ = '"';
  *o = '\0';
  return out;
}

namespace {

// The run after the program file is open and the cache directory is held:
// extraction, the check of the runtime, the spawn. Returns the exit status.
int run_in(char** argv, const EmbeddedFile* table, const char* program,
           int program_fd, const CacheFolder& dir) {
  const char* self = argv[0];
  char* runtime;
  // The runtime main executable takes the program's own name.
  const char* runtime_name = base_name(program);
  UnpackResult result = unpack_file_at(&table[0], runtime_name, dir.fd, dir.path, &runtime);
  switch (result) {
    case UNPACK_FAILED:
      fprintf(stderr,
              "%s: extraction of %s (custom Perl interpreter) failed: %s\n",
              self, runtime, strerror(errno));
      free(runtime);
      return 255;
    case UNPACK_DAMAGED:
      break;
    case UNPACK_WRITTEN:
      copy_subsystem_at(program_fd, dir.fd, runtime_name);
      break;
    case UNPACK_REUSED:
      break;
  }
  const EmbeddedFile* damaged = result == UNPACK_DAMAGED ? &table[0] : nullptr;
  for (const EmbeddedFile* entry = table + 1; entry->name && !damaged; ++entry) {
    char* library;
    UnpackResult written = unpack_file_at(entry, entry->name, dir.fd, dir.path, &library);
    if (written == UNPACK_FAILED) {
      fprintf(stderr, "%s: extraction of %s failed: %s\n", self, library,
              strerror(errno));
      free(library);
      free(runtime);
      return 255;
    }
    if (written == UNPACK_DAMAGED) damaged = entry;
    free(library);
  }
  if (damaged) {
    fprintf(stderr,
            "%s: the program file %s is damaged: its embedded %s does not match "
            "its checksum\n",
            self, program, damaged->name);
    free(runtime);
    return 255;
  }

  // What runs is the file opened here and checked, not whatever its path
  // names by the time the child starts.
  char why[256];
  int runtime_fd = open_for_reading_at(dir.fd, runtime_name);
  if (runtime_fd < 0) {
    snprintf(why, sizeof why, "cannot be opened: %s", strerror(errno));
  }
  if (runtime_fd < 0 || !is_trusted_file(runtime_fd, table[0].size, why, sizeof why)) {
    fprintf(stderr, "%s: the runtime %s %s\n", self, runtime, why);
    if (runtime_fd >= 0) close_file(runtime_fd);
    free(runtime);
    return 255;
  }

  // The runtime works in the folder checked here, inherited as a
  // descriptor, never in whatever its path names by then; and it takes the
  // arguments from its environment, which only this user can read.
  int handed = inheritable_copy(dir.fd);
  char number[24];
  snprintf(number, sizeof number, "%d", handed);
  // Its libraries too come from that folder, not from a path.
  const char* library_names[64];
  size_t count = 0;
  for (const EmbeddedFile* entry = table + 1; entry->name && count < 63; ++entry) {
    library_names[count++] = entry->name;
  }
  library_names[count] = nullptr;
  if (handed < 0 || assign_env("ZEM_TEMP_FD", number) != 0 ||
      hand_down_arguments(argv + 1) != 0 || preload_from_folder(handed, library_names) != 0) {
    fprintf(stderr, "%s: the runtime %s cannot be started: %s\n", self, runtime,
            strerror(errno));
    if (handed >= 0) close_file(handed);
    close_file(runtime_fd);
    free(runtime);
    return 255;
  }
  assign_env("ZEM_SPAWNED", "1");
  char* runtime_argv[] = {runtime, nullptr};
  if (spawn_joins_arguments && needs_quoting(runtime)) {
    char* quoted = quote_for_child(runtime);
    if (quoted) runtime_argv[0] = quoted;
  }
  int status = 0;
  const bool started = spawn_file_and_wait(runtime_fd, runtime_argv, &status);
  const int start_error = errno;
  close_file(handed);
  if (!started) {
    fprintf(stderr, "%s: the runtime %s cannot be started: %s\n", self, runtime,
            strerror(start_error));
    status = -1;
  }
  close_file(runtime_fd);
  free(runtime);
  return status;
}

}  // namespace

namespace {

// Says so and ends the process at once: the code that would run on the
// way out (exit handlers, the buffers of standard output) may be what is
// damaged.
[[noreturn]] void report_damaged_image(const char* self, const char* program) {
  char line[8192];
  int n = snprintf(line, sizeof line,
                   "%s: the program file %s is damaged: its launcher does not match its "
                   "checksum; it cannot run\n",
                   self, program);
  if (n > 0) write_bytes(standard_error, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
  end_process_now(255);
}

}  // namespace

int run_launcher(char** given_argv, const EmbeddedFile* table) {
  // Damage anywhere in the launcher's own image (a broken download) is
  // told first, before code or data of it that might be damaged is used:
  // the running file is checked against its seal before anything else.
  // Where the system cannot name that file, the program file is checked
  // once it is open.
  bool image_checked = false;
  char own_path[4096];
  if (own_executable_path(own_path, sizeof own_path)) {
    int own_fd = open_for_reading(own_path);
    if (own_fd >= 0) {
      const bool intact = image_is_intact(own_fd);
      close_file(own_fd);
      if (!intact) report_damaged_image(given_argv[0], own_path);
      image_checked = true;
      remove_damage_guard();
    }
  }
  // The arguments are read into memory of the launcher's own, and the
  // command line, which every user can read, is blanked at once: the text
  // the writer selected may be private.
  int count = 0;
  while (given_argv[count]) ++count;
  char** argv = static_cast<char**>(calloc(count + 1, sizeof *argv));
  if (!argv) return 255;
  for (int i = 0; i < count; ++i) argv[i] = strdup(given_argv[i]);
  wipe_arguments(given_argv);
  const char* self = argv[0];
  reset_protocol_env();

  // Located once; the runtime learns it from ZEM_PROGNAME and reads its
  // trailing archive, so a program file that cannot be read stops here.
  const char* program = locate_program(argv[0]);
  int program_fd = open_for_reading(program);
  if (program_fd < 0) {
    fprintf(stderr, "%s: the program file %s cannot be read: %s\n", self, program,
            strerror(errno));
    return 255;
  }
  if (!image_checked) {
    if (!image_is_intact(program_fd)) report_damaged_image(self, program);
    remove_damage_guard();
  }
  CacheFolder dir;
  char message[cache_refusal_size];
  int status = 255;
  if (open_cache_directory(program, argv, &dir, message)) {
    if (dir.notice[0]) fprintf(stderr, "%s: %s\n", self, dir.notice);
    status = run_in(argv, table, program, program_fd, dir);
  } else {
    fprintf(stderr, "%s: %s\n", self, message);
  }
  // In clean mode the folder goes, whatever the run's outcome, once nothing
  // holds it.
  release_cache_directory(&dir);
  close_file(program_fd);
  return status;
}

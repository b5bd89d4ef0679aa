#include "launcher/run.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/subsystem.h"
#include "protocol/cache_directory.h"
#include "protocol/cleanup.h"
#include "protocol/env.h"
#include "protocol/platform.h"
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

int run_launcher(char** argv, const EmbeddedFile* table) {
  const char* self = argv[0];
  reset_protocol_env();

  // Located once; the runtime learns it from ZEM_PROGNAME.
  const char* program = locate_program(argv[0]);
  char refusal[cache_refusal_size];
  char* dir = pick_cache_directory(program, argv, refusal);
  if (!dir) {
    if (refusal[0]) fprintf(stderr, "%s: %s\n", self, refusal);
    return 255;
  }
  if (make_folder(dir) != 0 && errno != EEXIST) {
    fprintf(stderr,
            "%s: creation of private cache subdirectory %s failed (errno= %i)\n",
            self, dir, errno);
    free(dir);
    return 255;
  }

  // The runtime main executable takes the program's own name.
  char* runtime;
  switch (unpack_file(&table[0], base_name(program), dir, &runtime)) {
    case UNPACK_FAILED:
      fprintf(stderr,
              "%s: extraction of %s (custom Perl interpreter) failed "
              "(errno=%i)\n",
              self, runtime, errno);
      free(runtime);
      free(dir);
      return 255;
    case UNPACK_WRITTEN:
      copy_subsystem(program, runtime);
      break;
    case UNPACK_REUSED:
      break;
  }
  for (const EmbeddedFile* entry = table + 1; entry->name; ++entry) {
    char* library;
    if (unpack_file(entry, entry->name, dir, &library) == UNPACK_FAILED) {
      fprintf(stderr, "%s: extraction of %s failed (errno=%i)\n", self,
              library, errno);
      free(library);
      free(runtime);
      free(dir);
      return 255;
    }
    free(library);
  }

  argv[0] = runtime;
  assign_env("ZEM_SPAWNED", "1");
  if (spawn_joins_arguments) {
    for (char** arg = argv; *arg; ++arg) {
      if (needs_quoting(*arg)) {
        char* quoted = quote_for_child(*arg);
        if (quoted) *arg = quoted;
      }
    }
  }
  int status = spawn_and_wait(runtime, argv);
  erase_private_dir(dir);
  free(runtime);
  free(dir);
  return status;
}

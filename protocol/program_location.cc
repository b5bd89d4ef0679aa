/*
 * Finds the file of the running program and publishes it in ZEM_PROGNAME. locate_program copies
 * PATH, and locate_self asks the platform for its own executable before falling back to
 * locate_on_path, which searches the PATH entries for argv0. Every result passes through publish,
 * so the variable matches what is returned. base_name and folder_of split paths on the platform
 * separator without touching the file system.
 */
#include "protocol/program_location.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/text_copy.h"

namespace {

// Returns its argument unchanged, so callers publish and return in one step.
const char* publish(const char* program) {
  assign_env("ZEM_PROGNAME", program);
  return program;
}

const char* publish_copy(const char* program) {
  // The copy keeps the result apart from the static buffers the callers fill; if strdup fails, the
  // buffer itself is published and returned.
  char* copy = strdup(program);
  return publish(copy ? copy : program);
}

// strtok() on the list separator, without its hidden state.
char* next_path_entry(char** rest) {
  // Leading separators are skipped, so empty entries are passed over. The entry is cut in place
  // with a NUL and *rest moves past it; for the last entry *rest moves to the terminator, and the
  // next call returns null. With ':' as separator, "a::b" yields "a", then "b", then null.
  char* s = *rest;
  while (*s == path_list_separator) ++s;
  if (!*s) return nullptr;
  char* end = strchr(s, path_list_separator);
  if (end) {
    *end = '\0';
    *rest = end + 1;
  } else {
    *rest = s + strlen(s);
  }
  return s;
}

}  // namespace

const char* locate_on_path(const char* argv0, char* path_copy) {
  // An argv0 containing a separator already names a file, so PATH is not searched.
  if (strchr(argv0, path_separator)) return publish(argv0);
  if (!path_copy) return publish(argv0);

  // Copied before anything is assigned: the value lives in the environment.
  const char* temp_value = lookup_env("ZEM_TEMP");
  char* zem_temp = temp_value ? strdup(temp_value) : nullptr;
  // Static so the found path survives the loop until publish_copy duplicates it.
  static char candidate[max_program_path];
  char* rest = path_copy;
  const char* found = nullptr;
  for (char* entry; (entry = next_path_entry(&rest));) {
    // The cache directory holds a copy of the runtime under the program's
    // own name; finding that would name the wrong file.
    if (zem_temp && *zem_temp && strcmp(entry, zem_temp) == 0) continue;
    size_t n = strlen(entry);
    while (n > 0 && entry[n - 1] == path_separator) entry[--n] = '\0';
    // Trailing separators were trimmed, so "/bin/" and "/bin" give the same candidate. An entry
    // too long for the buffer together with the separator and argv0 ends the search instead of
    // being truncated.
    if (n + strlen(argv0) + 1 > max_program_path - 1) break;
    snprintf(candidate, sizeof candidate, "%s%c%s", entry, path_separator,
             argv0);
    // Only a regular file the process may execute counts; a folder or a non-executable match lets
    // the search go on.
    if (is_regular_file(candidate) && may_execute(candidate)) {
      found = candidate;
      break;
    }
  }
  free(zem_temp);
  return found ? publish_copy(found) : publish(argv0);
}

const char* locate_self(const char* argv0, char* path_copy) {
  static char buffer[max_program_path];
  if (own_executable_path(buffer, sizeof buffer)) return publish_copy(buffer);
  return locate_on_path(argv0, path_copy);
}

const char* locate_program(const char* argv0) {
  const char* path = lookup_env("PATH");
  char* path_copy = path ? strdup(path) : nullptr;
  const char* program = locate_self(argv0, path_copy);
  free(path_copy);
  return program;
}

const char* base_name(const char* path) {
  const char* last = strrchr(path, path_separator);
  return last ? last + 1 : path;
}

char* folder_of(const char* path) {
  if (!path || !*path) return strdup(".");
  size_t end = strlen(path);
  while (end > 0 && path[end - 1] == path_separator) --end;
  // The last separator with a character before it.
  size_t cut = end;
  while (cut > 1 && path[cut - 1] != path_separator) --cut;
  // Reaching 1 or less means the only separator, if any, is the first character, so both "/usr"
  // and "name" give ".".
  if (cut <= 1) return strdup(".");
  size_t n = cut - 1;  // the separator's position
  while (n > 1 && path[n - 1] == path_separator) --n;
  if (n + 1 > max_program_path) return nullptr;
  return copy_prefix(path, n);
}

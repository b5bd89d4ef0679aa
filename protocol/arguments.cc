#include "protocol/arguments.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/platform.h"
#include "protocol/text_copy.h"

namespace {

// The value of the variable `name` in place in the environment, or null.
// Only the platform layer is used: the test runtime takes its arguments
// this way too, without the rest of the protocol.
char* value_of(const char* name) {
  size_t k = strlen(name);
  for (char** e = environment_entries(); e && *e; ++e) {
    if (strncmp(*e, name, k) == 0 && (*e)[k] == '=') return *e + k + 1;
  }
  return nullptr;
}

}  // namespace

// Each argument as its length in decimal, a colon and its bytes: any byte
// but the null one may be in an argument, so no separator would do.
int hand_down_arguments(char* const* args) {
  size_t size = 1;
  for (char* const* a = args; *a; ++a) size += strlen(*a) + 21;
  char* text = static_cast<char*>(malloc(size));
  if (!text) return -1;
  char* end = text;
  for (char* const* a = args; *a; ++a) {
    size_t n = strlen(*a);
    end += snprintf(end, 22, "%zu:", n);
    memcpy(end, *a, n);
    end += n;
  }
  *end = '\0';
  int result = set_variable(handed_arguments_variable, text);
  memset(text, 0, size);
  free(text);
  return result;
}

char** take_handed_arguments(const char* argv0) {
  char* text = value_of(handed_arguments_variable);
  if (!text) return nullptr;
  size_t count = 0;
  for (const char* p = text; *p;) {
    char* colon;
    unsigned long long n = strtoull(p, &colon, 10);
    if (*colon != ':' || n > strlen(colon + 1)) break;
    p = colon + 1 + n;
    ++count;
  }
  char** args = static_cast<char**>(calloc(count + 2, sizeof *args));
  if (!args) return nullptr;
  args[0] = strdup(argv0);
  const char* p = text;
  for (size_t i = 1; i <= count; ++i) {
    char* colon;
    size_t n = static_cast<size_t>(strtoull(p, &colon, 10));
    args[i] = copy_prefix(colon + 1, n);
    p = colon + 1 + n;
  }
  memset(text, 0, strlen(text));
  remove_variable(handed_arguments_variable);
  return args;
}

void wipe_arguments(char** argv) {
  for (char** a = argv + 1; *a; ++a) memset(*a, 0, strlen(*a));
}

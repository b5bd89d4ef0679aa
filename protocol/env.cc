#include "protocol/env.h"

#include <stdlib.h>
#include <string.h>

#include "protocol/arguments.h"
#include "protocol/platform.h"

// "__ENV_ZEM_CLEAN__" and 15 blanks. `used` keeps it in the file even if no
// code seemed to need it; the packaging step finds it by its text.
__attribute__((used)) const char builtin_clean_field[clean_field_size + 2] =
    "__ENV_ZEM_CLEAN__               ";
static_assert(sizeof "__ENV_ZEM_CLEAN__               " == clean_field_size + 1);

namespace {

int clean_mode = -1;  // -1 not yet decided, 0 off, 1 on

// Length of the name part of "name" or "name=...".
size_t key_length(const char* name) {
  const char* eq = strchr(name, '=');
  return eq ? static_cast<size_t>(eq - name) : strlen(name);
}

}  // namespace

bool same_ignoring_case(const char* a, const char* b, size_t n) {
  auto lower = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  };
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
    if (!a[i]) break;
  }
  return true;
}

const char* lookup_env(const char* name) {
  char** entries = environment_entries();
  if (!name || !entries) return nullptr;
  size_t k = key_length(name);
  for (char** e = entries; *e; ++e) {
    if (same_ignoring_case(*e, name, k) && (*e)[k] == '=') return *e + k + 1;
  }
  return nullptr;
}

int assign_env(const char* name, const char* value) {
  // Names are matched without regard to letter case everywhere in the
  // protocol, so a stale "zem_temp" must go when ZEM_TEMP is assigned.
  // Removing changes the array, hence the restart after each removal.
  size_t k = strlen(name);
  for (bool removed = true; removed;) {
    removed = false;
    char** entries = environment_entries();
    for (char** e = entries; e && *e; ++e) {
      if (same_ignoring_case(*e, name, k) && (*e)[k] == '=') {
        char* exact = static_cast<char*>(malloc(k + 1));
        if (!exact) return -1;
        memcpy(exact, *e, k);
        exact[k] = '\0';
        remove_variable(exact);
        free(exact);
        removed = true;
        break;
      }
    }
  }
  if (!value || !*value) return 0;
  return set_variable(name, value) == 0 ? 0 : -1;
}

void reset_protocol_env_with(const char* clean_field) {
  static const char* const stale[] = {
      "PERL5LIB",  "PERLLIB",   "PERL5OPT",  "PERLIO",
      "ZEM_INITIALIZED", "ZEM_SPAWNED", "ZEM_TEMP", "ZEM_CLEAN",
      "ZEM_DEBUG", "ZEM_CACHE", "ZEM_PROGNAME", "ZEM_TEMP_FD", handed_arguments_variable,
  };
  for (const char* name : stale) assign_env(name, "");

  // Values are copied before assigning: an assignment may move the
  // environment the looked-up value points into.
  auto copy_over = [](const char* from, const char* to) {
    const char* value = lookup_env(from);
    if (!value) return false;
    char* copy = strdup(value);
    if (copy) {
      assign_env(to, copy);
      free(copy);
    }
    return true;
  };
  copy_over("ZEM_GLOBAL_DEBUG", "ZEM_DEBUG");
  copy_over("ZEM_GLOBAL_TMPDIR", "ZEM_TMPDIR");
  // A cache directory named by the user is never cleaned, so the clean-mode
  // sources are not even looked at then.
  if (!copy_over("ZEM_GLOBAL_TEMP", "ZEM_TEMP") &&
      !copy_over("ZEM_GLOBAL_CLEAN", "ZEM_CLEAN") &&
      memcmp(clean_field + clean_field_name_length, clean_setting_prefix,
             clean_setting_prefix_length) == 0) {
    assign_env("ZEM_CLEAN",
               clean_field + clean_field_name_length + clean_setting_prefix_length);
  }
  assign_env("ZEM_INITIALIZED", "1");
}

void reset_protocol_env() {
  // Read through a copy the compiler cannot see into: the field is changed
  // in the executable file after linking, so its text must not be folded
  // into the code as a constant.
  char field[sizeof builtin_clean_field];
  const char* stored = builtin_clean_field;
  asm("" : "+r"(stored));
  memcpy(field, stored, sizeof field);
  field[sizeof field - 1] = '\0';
  reset_protocol_env_with(field);
}

bool is_clean_mode() {
  if (clean_mode < 0) {
    const char* value = lookup_env("ZEM_CLEAN");
    clean_mode = value && value[0] && value[0] != '0';
  }
  return clean_mode == 1;
}

void forget_clean_mode() { clean_mode = -1; }

// The environment protocol between the launcher and the runtime it starts:
// lookup and assignment of variables, the start-up reset of the protocol
// variables with the user's overrides, and the clean-mode flag.
#ifndef PROTOCOL_ENV_H_
#define PROTOCOL_ENV_H_

#include <stddef.h>

// True when the first `n` bytes of `a` and `b` are equal with ASCII letter
// case ignored (the rule for every name the launcher compares).
bool same_ignoring_case(const char* a, const char* b, size_t n);

// The value of the variable `name` (ASCII letter case ignored; the first
// match wins), pointing into the environment, or null when it is absent.
const char* lookup_env(const char* name);

// Sets `name` to `value` for this process and the children it starts; the
// empty value removes it. Every variable whose name differs from `name` only
// in letter case is replaced too. 0, or -1 when it could not be stored.
int assign_env(const char* name, const char* value);

// Removes every protocol variable a parent may have left, then applies the
// user's overrides (ZEM_GLOBAL_*) and the built-in clean field. Called first
// thing in every start.
void reset_protocol_env();

// The built-in clean field: its name, then either blanks or the setting
// "ZEM_CLEAN=" and a value padded with blanks, clean_field_size characters
// in all. A packaging step writes the setting over the blanks.
inline constexpr char clean_field_name[] = "__ENV_ZEM_CLEAN__";
inline constexpr char clean_setting_prefix[] = "ZEM_CLEAN=";
inline constexpr size_t clean_field_size = 32;
inline constexpr size_t clean_field_name_length = sizeof clean_field_name - 1;
inline constexpr size_t clean_setting_prefix_length = sizeof clean_setting_prefix - 1;

// reset_protocol_env() with `clean_field` in place of the built-in clean
// field.
void reset_protocol_env_with(const char* clean_field);

// True in clean mode (ZEM_CLEAN not empty and not starting with "0").
// Decided at the first call and kept for the rest of the process.
bool is_clean_mode();

// Forgets the decision of is_clean_mode(), for a process that resets its
// environment once more.
void forget_clean_mode();

// The built-in clean field as stored in the executable, followed by two
// zero bytes. A packaging step rewrites it in the file, in place.
extern const char builtin_clean_field[clean_field_size + 2];

#endif  // PROTOCOL_ENV_H_

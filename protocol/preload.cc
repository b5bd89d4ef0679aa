/*
 * Builds LD_PRELOAD from libraries in an open folder, each named through a path that reaches the
 * folder's descriptor and placed ahead of the user's own entries. drop_folder_preloads() undoes
 * this by removing each entry that begins with that same prefix, so both must see the same
 * descriptor.
 */
#include "protocol/preload.h"

#include <stdlib.h>
#include <string.h>

#include "protocol/env.h"
#include "protocol/platform.h"

namespace {

// The folder's path with a separator after it, or false.
bool folder_prefix(int folder_fd, char* buffer, size_t size) {
  // Reserving one byte leaves room for the separator added below, so a path that fills the buffer
  // fails here instead.
  if (!path_through_folder(folder_fd, buffer, size - 1)) return false;
  size_t n = strlen(buffer);
  buffer[n] = path_separator;
  buffer[n + 1] = '\0';
  return true;
}

}  // namespace

int preload_from_folder(int folder_fd, const char* const* names) {
  char prefix[64];
  if (!folder_prefix(folder_fd, prefix, sizeof prefix)) return 0;
  const char* user = lookup_env("LD_PRELOAD");
  // The one byte covers the terminator. Each name then adds one for its colon, even names skipped
  // below, so the size only overestimates.
  size_t size = (user ? strlen(user) : 0) + 1;
  for (const char* const* n = names; *n; ++n) size += strlen(prefix) + strlen(*n) + 1;
  char* value = static_cast<char*>(malloc(size));
  if (!value) return -1;
  value[0] = '\0';
  for (const char* const* n = names; *n; ++n) {
    if (!strstr(*n, ".so")) continue;
    if (value[0]) strcat(value, ":");
    strcat(value, prefix);
    strcat(value, *n);
  }
  if (user && *user) {
    if (value[0]) strcat(value, ":");
    strcat(value, user);
  }
  // With nothing to add, LD_PRELOAD is left as it was and 0 is returned.
  int result = value[0] ? set_variable("LD_PRELOAD", value) : 0;
  free(value);
  return result;
}

void drop_folder_preloads(int folder_fd) {
  char prefix[64];
  const char* current = lookup_env("LD_PRELOAD");
  if (!current || !folder_prefix(folder_fd, prefix, sizeof prefix)) return;
  char* kept = static_cast<char*>(malloc(strlen(current) + 1));
  if (!kept) return;
  kept[0] = '\0';
  const size_t k = strlen(prefix);
  for (const char* entry = current; *entry;) {
    size_t n = strcspn(entry, ":");
    // With prefix "/proc/self/fd/5/", the entry "/proc/self/fd/5/libx.so" is dropped, and the
    // user's entries are kept in their order.
    if (!(n >= k && strncmp(entry, prefix, k) == 0)) {
      if (kept[0]) strcat(kept, ":");
      strncat(kept, entry, n);
    }
    entry += n;
    if (*entry == ':') ++entry;
  }
  assign_env("LD_PRELOAD", kept);
  free(kept);
}

#include "protocol/cache_directory.h"

#include <errno.h>
#include <stdarg.h>
#include <nettle/sha1.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/cache_id_record.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/program_location.h"

namespace {

constexpr size_t read_block = 32768;

char* format_path(const char* format, ...) __attribute__((format(printf, 1, 2)));

char* format_path(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* text = n < 0 ? nullptr : static_cast<char*>(malloc(n + 1));
  if (text) {
    va_start(args, format);
    vsnprintf(text, n + 1, format, args);
    va_end(args);
  }
  return text;
}

bool present_and_set(const char* value) { return value && *value; }

void sha1_of_file(int fd, char hex[cache_id_field_size]) {
  static_assert(2 * SHA1_DIGEST_SIZE == max_cache_id_length);
  sha1_ctx ctx;
  sha1_init(&ctx);
  static unsigned char block[read_block];
  if (seek_to(fd, 0) == 0) {
    // A read error ends the digest with what was read until then.
    for (int64_t n; (n = read_bytes(fd, block, sizeof block)) > 0;) {
      sha1_update(&ctx, static_cast<size_t>(n), block);
    }
  }
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  for (size_t i = 0; i < sizeof digest; ++i) {
    snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  }
}

// Ends with "name", either as the whole text or after a separator, with
// letter case ignored.
bool names_program(const char* path, const char* name) {
  size_t n = strlen(path), k = strlen(name);
  if (n < k || !same_ignoring_case(path + n - k, name, k + 1)) return false;
  return n == k || path[n - k - 1] == path_separator;
}

bool ends_with_ignoring_case(const char* text, const char* tail) {
  size_t n = strlen(text), k = strlen(tail);
  return n >= k && same_ignoring_case(text + n - k, tail, k + 1);
}

// temp-<pid>, then temp-<pid>-1, -2, ... past names that exist. The last
// name tried is the result even when it could not be made; the run
// sequence's own creation then reports why.
char* make_private_folder(const char* root) {
  unsigned long pid = process_id();
  char* dir = format_path("%s%ctemp-%lu", root, path_separator, pid);
  for (unsigned long n = 1; dir && make_folder(dir) != 0 && errno == EEXIST;
       ++n) {
    free(dir);
    dir = format_path("%s%ctemp-%lu-%lu", root, path_separator, pid, n);
  }
  return dir;
}

}  // namespace

bool usable_dir(const char* path) {
  return is_directory(path) && may_write(path);
}

char* pick_temp_base() {
  static const char* const variables[] = {"ZEM_TMPDIR", "TMPDIR", "TEMPDIR",
                                          "TEMP", "TMP"};
  for (const char* name : variables) {
    const char* value = lookup_env(name);
    if (present_and_set(value) && usable_dir(value)) return strdup(value);
  }
  for (const char* const* f = fallback_temp_folders(); *f; ++f) {
    if (usable_dir(*f)) return strdup(*f);
  }
  return usable_dir(".") ? strdup(".") : nullptr;
}

char* hex_user_name(const char* user) {
  size_t n = strlen(user);
  char* hex = static_cast<char*>(malloc(2 * n + 1));
  if (!hex) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(user[i]));
  }
  hex[2 * n] = '\0';
  return hex;
}

void cache_id_of(int fd, char id[cache_id_field_size]) {
  // An id with a separator would put the cache directory somewhere else
  // than inside the cache root; such a record counts as absent.
  if (read_cache_id_record(fd, id) && !strchr(id, path_separator)) return;
  sha1_of_file(fd, id);
}

const char* id_file_for(const char* program, char* const* argv) {
  char loader[16];
  snprintf(loader, sizeof loader, "zeml%s", executable_suffix);
  if (names_program(program, loader) && argv[1] && strlen(argv[1]) >= 4 &&
      ends_with_ignoring_case(argv[1], ".zem")) {
    return argv[1];
  }
  return program;
}

char* pick_cache_directory(const char* program, char* const* argv,
                           char refusal[cache_refusal_size]) {
  refusal[0] = '\0';
  const char* named = lookup_env("ZEM_TEMP");
  if (present_and_set(named)) return strdup(named);

  const char* user = lookup_env("USER");
  if (!present_and_set(user)) user = lookup_env("USERNAME");
  if (!present_and_set(user)) user = "SYSTEM";
  char* hex_user = hex_user_name(user);
  char* base = pick_temp_base();
  char* root = hex_user && base ? format_path("%s%c%s%s", base, path_separator,
                                              cache_root_prefix, hex_user)
                                : nullptr;
  free(hex_user);
  free(base);
  if (!root) return nullptr;
  make_folder(root);
  // The temp base may be shared with other users (/tmp): only a root that
  // is this user's alone is used, and nothing is written otherwise.
  char why[cache_refusal_size / 2];
  if (!is_private_folder(root, why, sizeof why)) {
    snprintf(refusal, cache_refusal_size, "cache folder %s %s", root, why);
    free(root);
    return nullptr;
  }

  if (!program) program = locate_program(argv[0]);
  const char* id_file = id_file_for(program, argv);

  char* dir = nullptr;
  int fd = is_clean_mode() ? -1 : open_for_reading(id_file);
  if (fd >= 0) {
    char id[cache_id_field_size];
    cache_id_of(fd, id);
    close_file(fd);
    dir = format_path("%s%ccache-%s", root, path_separator, id);
  } else {
    assign_env("ZEM_CLEAN", "1");
    dir = make_private_folder(root);
  }
  free(root);
  if (dir) assign_env("ZEM_TEMP", dir);
  return dir;
}

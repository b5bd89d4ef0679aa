#include "protocol/cache_directory.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/cache_id_record.h"
#include "protocol/env.h"
#include "protocol/platform.h"
#include "protocol/program_location.h"
#include "protocol/sha1.h"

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
  static_assert(sha1_hex_size == max_cache_id_length + 1 && sha1_hex_size <= cache_id_field_size);
  Sha1 sha1;
  static unsigned char block[read_block];
  if (seek_to(fd, 0) == 0) {
    // A read error ends the digest with what was read until then.
    for (int64_t n; (n = read_bytes(fd, block, sizeof block)) > 0;) {
      sha1.update(block, static_cast<size_t>(n));
    }
  }
  sha1.hex_digest(hex);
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

// temp-<pid>, then temp-<pid>-1, -2, ... past names that exist, made in
// the cache root `root`. The last name tried is the result even when it
// could not be made; `*error` is then why, else 0.
char* make_private_folder(int root, int* error) {
  unsigned long pid = process_id();
  char* name = format_path("temp-%lu", pid);
  *error = 0;
  for (unsigned long n = 1; name && make_folder_at(root, name) != 0; ++n) {
    if (errno != EEXIST) {
      *error = errno;
      break;
    }
    free(name);
    name = format_path("temp-%lu-%lu", pid, n);
  }
  return name;
}

// USER, then USERNAME, then the real user's login name, then "SYSTEM":
// without the variables each user still gets a cache root of their own.
const char* user_name() {
  const char* user = lookup_env("USER");
  if (!present_and_set(user)) user = lookup_env("USERNAME");
  if (!present_and_set(user)) user = login_name();
  return present_and_set(user) ? user : "SYSTEM";
}

// Opens the cache root `name` in the temp base `base` (a path), each
// checked on the descriptor then used, the root created when it is missing.
// The root's descriptor, or -1 with the reason in `refusal` (the root's
// path in `*root_path` when it was the root that failed, else null), and
// `*foreign` true when the root's name is taken by another user.
int open_root_in(const char* base, const char* name, char** root_path,
                 char refusal[cache_refusal_size], bool* foreign) {
  *root_path = nullptr;
  *foreign = false;
  char why[cache_refusal_size / 2];
  int base_fd = open_folder(base);
  if (base_fd < 0) {
    snprintf(refusal, cache_refusal_size, "temp folder %s cannot be opened: %s",
             base, strerror(errno));
    return -1;
  }
  if (!is_safe_temp_folder(base_fd, why, sizeof why)) {
    snprintf(refusal, cache_refusal_size, "temp folder %s %s", base, why);
    close_file(base_fd);
    return -1;
  }
  char* root = format_path("%s%c%s", base, path_separator, name);
  int root_fd = -1;
  if (root) {
    make_folder_at(base_fd, name);
    // The temp base may be shared with other users (/tmp): only a root that
    // is this user's alone is used, and nothing is written otherwise.
    root_fd = open_private_folder_at(base_fd, name, why, sizeof why);
    if (root_fd < 0) {
      snprintf(refusal, cache_refusal_size, "cache folder %s %s", root, why);
      *foreign = is_foreign_at(base_fd, name);
    }
  }
  close_file(base_fd);
  *root_path = root;
  return root_fd;
}

// Where the cache root goes when the shared temp folder holds another
// user's folder under its name: $XDG_CACHE_HOME, else ~/.cache, created for
// this user when missing; a new string, or null.
char* fallback_temp_base() {
  const char* xdg = lookup_env("XDG_CACHE_HOME");
  char* base = nullptr;
  if (present_and_set(xdg) && xdg[0] == path_separator) {
    base = strdup(xdg);
  } else if (const char* home = home_folder()) {
    base = format_path("%s%c.cache", home, path_separator);
  }
  if (base) make_folder(base);
  return base;
}

// Opens the temp base and, in it, this user's cache root (created when it
// is missing), each checked on the descriptor then used. Anyone may make a
// folder of the root's name in a shared temp folder first: then the root
// goes under the user's own cache folder instead, and `notice` says so.
// Returns the root's descriptor and its path in `*root_path`, or -1 with
// the reason in `refusal`; nothing is written then.
int open_cache_root(char** root_path, char refusal[cache_refusal_size],
                    char notice[cache_refusal_size]) {
  notice[0] = '\0';
  *root_path = nullptr;
  char* base = pick_temp_base();
  if (!base) {
    snprintf(refusal, cache_refusal_size,
             "no usable temp folder: ZEM_TMPDIR, TMPDIR, TEMPDIR, TEMP, TMP, "
             "%s and the current folder are not writable folders",
             fallback_temp_folders()[0] ? fallback_temp_folders()[0] : "");
    return -1;
  }
  char* hex_user = hex_user_name(user_name());
  char* name = hex_user ? format_path("%s%s", cache_root_prefix, hex_user) : nullptr;
  free(hex_user);
  if (!name) {
    free(base);
    snprintf(refusal, cache_refusal_size, "out of memory");
    return -1;
  }
  bool foreign;
  int root_fd = open_root_in(base, name, root_path, refusal, &foreign);
  if (foreign) {
    char first[cache_refusal_size];
    snprintf(first, sizeof first, "%s", refusal);
    free(*root_path);
    char* fallback = fallback_temp_base();
    char second[cache_refusal_size] = "no home folder";
    root_fd = fallback ? open_root_in(fallback, name, root_path, second, &foreign) : -1;
    if (root_fd >= 0) {
      snprintf(notice, cache_refusal_size,
               "%s; using %s instead (set ZEM_TMPDIR to a folder of your own to choose)",
               first, *root_path);
    } else {
      snprintf(refusal, cache_refusal_size,
               "%s, and the fallback failed: %s (set ZEM_TMPDIR to a folder of your own)",
               first, second);
      free(*root_path);
      *root_path = nullptr;
    }
    free(fallback);
  } else if (root_fd < 0) {
    free(*root_path);
    *root_path = nullptr;
  }
  free(name);
  free(base);
  return root_fd;
}

// The cache directory's name in the cache root `root`: "cache-" and the
// cache id of the id file, or a private folder made for this run (clean
// mode, or an id file that cannot be opened), with ZEM_CLEAN then "1".
// `*error` is why a private folder could not be made, else 0.
char* cache_folder_name(int root, const char* program, char* const* argv,
                        int* error) {
  *error = 0;
  if (!program) program = locate_program(argv[0]);
  const char* id_file = id_file_for(program, argv);
  int fd = is_clean_mode() ? -1 : open_for_reading(id_file);
  if (fd < 0) {
    assign_env("ZEM_CLEAN", "1");
    return make_private_folder(root, error);
  }
  char id[cache_id_field_size];
  cache_id_of(fd, id);
  close_file(fd);
  return format_path("cache-%s", id);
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

  char* root;
  char notice[cache_refusal_size];
  int root_fd = open_cache_root(&root, refusal, notice);
  if (root_fd < 0) return nullptr;
  int error;
  char* name = cache_folder_name(root_fd, program, argv, &error);
  close_file(root_fd);
  char* dir = name ? format_path("%s%c%s", root, path_separator, name) : nullptr;
  free(name);
  free(root);
  if (dir) assign_env("ZEM_TEMP", dir);
  return dir;
}

namespace {

// Creates the folder `name` in `dir` (-1: `name` is a path) unless it
// exists, and opens it when it is private to this user.
bool make_and_open(int dir, const char* name, const char* path, int creation_error,
                   CacheFolder* folder, char message[cache_refusal_size]) {
  if (!creation_error && make_folder_at(dir, name) != 0 && errno != EEXIST) {
    creation_error = errno;
  }
  if (creation_error) {
    snprintf(message, cache_refusal_size,
             "creation of private cache subdirectory %s failed: %s", path,
             strerror(creation_error));
    return false;
  }
  char why[cache_refusal_size / 2];
  folder->fd = open_private_folder_at(dir, name, why, sizeof why);
  if (folder->fd < 0) {
    snprintf(message, cache_refusal_size, "cache folder %s %s", path, why);
    return false;
  }
  return true;
}

// The folder a user named in ZEM_GLOBAL_TEMP, with the checks of a cache
// root: its parent must be safe as a temp base, and it must be private.
bool open_named_folder(const char* path, CacheFolder* folder,
                       char message[cache_refusal_size]) {
  char* parent = folder_of(path);
  char* trimmed = strdup(path);
  if (!parent || !trimmed) {
    free(parent);
    free(trimmed);
    snprintf(message, cache_refusal_size, "cache folder %s: out of memory", path);
    return false;
  }
  for (size_t n = strlen(trimmed); n > 1 && trimmed[n - 1] == path_separator;) {
    trimmed[--n] = '\0';
  }
  const char* name = strchr(trimmed, path_separator) ? base_name(trimmed) : trimmed;
  bool ok = false;
  char why[cache_refusal_size / 2];
  int parent_fd = open_folder(parent);
  if (parent_fd < 0 && errno == ENOENT) {
    snprintf(message, cache_refusal_size,
             "creation of private cache subdirectory %s failed: %s", path,
             strerror(errno));
  } else if (parent_fd < 0) {
    snprintf(message, cache_refusal_size, "folder %s of cache folder %s cannot be opened: %s",
             parent, path, strerror(errno));
  } else if (!is_safe_temp_folder(parent_fd, why, sizeof why)) {
    snprintf(message, cache_refusal_size, "folder %s of cache folder %s %s", parent,
             path, why);
  } else {
    ok = make_and_open(parent_fd, name, path, 0, folder, message);
  }
  if (parent_fd >= 0) close_file(parent_fd);
  free(parent);
  free(trimmed);
  return ok;
}

}  // namespace

bool open_cache_directory(const char* program, char* const* argv,
                          CacheFolder* folder, char message[cache_refusal_size]) {
  message[0] = '\0';
  folder->path = nullptr;
  folder->fd = -1;
  folder->notice[0] = '\0';
  const char* named = lookup_env("ZEM_TEMP");
  if (present_and_set(named)) {
    folder->path = strdup(named);
    return folder->path && open_named_folder(folder->path, folder, message);
  }

  char* root;
  int root_fd = open_cache_root(&root, message, folder->notice);
  if (root_fd < 0) return false;
  int error;
  char* name = cache_folder_name(root_fd, program, argv, &error);
  folder->path = name ? format_path("%s%c%s", root, path_separator, name) : nullptr;
  bool ok = folder->path && make_and_open(root_fd, name, folder->path, error, folder, message);
  close_file(root_fd);
  free(name);
  free(root);
  if (ok) assign_env("ZEM_TEMP", folder->path);
  return ok;
}

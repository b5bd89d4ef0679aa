#include "runtime/startup_hook.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/cache_directory.h"
#include "protocol/env.h"
#include "protocol/platform.h"

void prepare_protocol_env() {
  const char* initialized = lookup_env("ZEM_INITIALIZED");
  if (initialized && strcmp(initialized, "1") == 0) return;
  // The reset may change ZEM_CLEAN, so clean mode is decided anew.
  forget_clean_mode();
  reset_protocol_env();
}

CacheDirectory make_cache_directory(char* const* argv) {
  CacheDirectory result;
  const char* handed = lookup_env("ZEM_TEMP_FD");
  const char* named = lookup_env("ZEM_TEMP");
  if (handed && named && lookup_env("ZEM_SPAWNED")) {
    char* end;
    long fd = strtol(handed, &end, 10);
    char why[cache_refusal_size / 2] = "was not handed down";
    result.refused = true;
    if (*end || fd < 0 || fd > INT32_MAX || !is_private_folder(static_cast<int>(fd), why, sizeof why)) {
      result.error = std::string(argv[0]) + ": cache folder " + named + " " + why;
      return result;
    }
    result.refused = false;
    result.path = named;
    result.fd = static_cast<int>(fd);
    assign_env("ZEM_TEMP_FD", "");
  } else {
    CacheFolder folder;
    char message[cache_refusal_size];
    // The runtime's own file is the program file; it is located only when
    // the choice needs it.
    if (!open_cache_directory(nullptr, argv, &folder, message)) {
      free(folder.path);
      result.refused = true;
      result.error = std::string(argv[0]) + ": " + message;
      return result;
    }
    if (folder.notice[0]) result.notice = std::string(argv[0]) + ": " + folder.notice;
    result.path = folder.path;
    result.fd = folder.fd;
    free(folder.path);
  }
  // The browser and every other program the run starts do without it.
  keep_from_children(result.fd);
  char access[64];
  result.access_path = path_through_folder(result.fd, access, sizeof access) ? access : result.path;
  return result;
}

#include "runtime/startup_hook.h"

#include <errno.h>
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
  char refusal[cache_refusal_size];
  // The runtime's own file is the program file; it is located only when
  // no launcher named the cache directory.
  char* chosen = pick_cache_directory(nullptr, argv, refusal);
  if (!chosen) {
    result.refused = refusal[0] != '\0';
    result.error = result.refused ? std::string(argv[0]) + ": " + refusal
                                  : "Unable to create cache directory";
    return result;
  }
  std::string path = chosen;
  free(chosen);
  if (make_folder(path.c_str()) != 0 && errno != EEXIST) {
    int error = errno;
    result.error = std::string(argv[0]) +
                   ": creation of private cache subdirectory " + path +
                   " failed: " + strerror(error) + "\n";
    return result;
  }
  result.path = path;
  return result;
}

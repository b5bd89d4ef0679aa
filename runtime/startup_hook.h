// What the runtime's start-up hook does outside the interpreter: the
// environment protocol and the cache directory, prepared as a launcher would
// when the runtime main executable was started without one.
#ifndef RUNTIME_STARTUP_HOOK_H_
#define RUNTIME_STARTUP_HOOK_H_

#include <string>

// Resets the protocol variables by the launcher's rules unless a launcher
// did so for this process (ZEM_INITIALIZED exactly "1"). A runtime started
// from within another run sees 2 there and resets again.
void prepare_protocol_env();

struct CacheDirectory {
  std::string path;   // the cache directory, once it exists
  std::string error;  // empty, or the message to stop with
  bool refused = false;  // the cache root is not private to this user
};

// The cache directory: ZEM_TEMP, or else chosen by the launcher's rules for
// the program started with `argv` (publishing ZEM_TEMP, ZEM_PROGNAME and,
// for a private folder, ZEM_CLEAN), then created with access for its owner
// only.
CacheDirectory make_cache_directory(char* const* argv);

#endif  // RUNTIME_STARTUP_HOOK_H_

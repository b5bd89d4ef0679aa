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
  // The way its files are reached: through the folder held open (`fd`), so
  // that renaming a folder on `path` cannot put others in their place.
  std::string access_path;
  int fd = -1;        // the folder, open for the rest of the process
  std::string notice; // a line to show before the run, or empty
  std::string error;  // empty, or the message to stop with
  bool refused = false;  // stop with `error` as the one line
};

// The cache directory: the folder a launcher opened, checked and handed
// down (ZEM_TEMP_FD, checked again here), or else chosen, created and
// opened by the launcher's rules for the program started with `argv`
// (publishing ZEM_TEMP, ZEM_PROGNAME and, for a private folder, ZEM_CLEAN),
// each folder from the temp base down checked on its descriptor.
CacheDirectory make_cache_directory(char* const* argv);

#endif  // RUNTIME_STARTUP_HOOK_H_

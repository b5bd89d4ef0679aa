// Choosing the cache directory the runtime files are written to:
// <temp base>/zem-<hex user name>/cache-<cache id>, or a private folder
// <temp base>/zem-<hex user name>/temp-<pid>[-<n>] for one run.
#ifndef PROTOCOL_CACHE_DIRECTORY_H_
#define PROTOCOL_CACHE_DIRECTORY_H_

#include <stddef.h>

#include "protocol/archive_layout.h"

// The cache root's name is this and the hex user name.
inline constexpr char cache_root_prefix[] = "zem-";

// Size of the buffer for the reason pick_cache_directory() gives.
constexpr size_t cache_refusal_size = 512;

// Picks the cache directory for the program file `program` (as located by
// locate_program(); null to have argv[0] located only when the choice needs
// the program file) started with `argv`, creates the cache root (and a private
// folder when it picks one), and publishes the choice in ZEM_TEMP. Returns
// a new string, or null with the reason in `refusal` (no usable temp base;
// a temp base others could replace the cache root in; a cache root not
// private to this user), and nothing has been written. ZEM_TEMP already set
// (the user's own choice) is returned as it is.
char* pick_cache_directory(const char* program, char* const* argv,
                           char refusal[cache_refusal_size]);

// A cache directory held open: what the launcher works in.
struct CacheFolder {
  char* path;  // as published in ZEM_TEMP; a new string
  int fd;      // the folder that was checked, open; -1 when none
  // One line to show the user when the cache root is not where it would
  // be (another user holds its name in the shared temp folder); else empty.
  char notice[cache_refusal_size];
};

// Picks the cache directory as pick_cache_directory() does, creates it and
// opens it. The temp base, the cache root and the cache directory are each
// checked on the descriptor that is then used, so renaming or replacing a
// folder on the path afterwards changes nothing of this run. A folder named
// by ZEM_TEMP (the user's ZEM_GLOBAL_TEMP) gets the checks of a cache root:
// its parent must be safe as a temp base, and it must be private. False with
// one line in `message` (the folder and the reason) when it fails; nothing
// has been written then.
bool open_cache_directory(const char* program, char* const* argv,
                          CacheFolder* folder, char message[cache_refusal_size]);

// True when `path` names an existing folder this process may write to.
bool usable_dir(const char* path);

// The temp base: the first usable of ZEM_TMPDIR, TMPDIR, TEMPDIR, TEMP,
// TMP, the platform's own temp folders and "."; a new string, or null.
char* pick_temp_base();

// Each byte of `user` as two lowercase hex digits; a new string.
char* hex_user_name(const char* user);

// The cache id of an open file: the id of its cache-id record, else the
// SHA-1 of the whole file, in `id` (40 characters at most, terminated).
void cache_id_of(int fd, char id[cache_id_field_size]);

// The file whose contents name the cache directory: `program`, except for
// the general loader started with an archive ("zeml x.zem"), where it is
// that archive.
const char* id_file_for(const char* program, char* const* argv);

#endif  // PROTOCOL_CACHE_DIRECTORY_H_

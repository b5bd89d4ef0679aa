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
// a new string, or null: when no temp base is usable `refusal` stays empty;
// when the cache root is not private to this user `refusal` names the
// folder and the reason, and nothing has been written. ZEM_TEMP already set
// (the user's own choice) is returned as it is.
char* pick_cache_directory(const char* program, char* const* argv,
                           char refusal[cache_refusal_size]);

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

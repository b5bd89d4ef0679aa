// The launcher's view of the operating system: the few file, directory,
// environment and process operations it needs, over plain byte strings and
// file descriptors. Only platform-*.cc knows which system calls lie behind
// them; the launcher's logic is written against this header alone.
#ifndef PROTOCOL_PLATFORM_H_
#define PROTOCOL_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>

// Separates the components of a path ('/' here, '\\' on Windows).
extern const char path_separator;
// Separates the entries of PATH (':' here, ';' on Windows).
extern const char path_list_separator;
// Appended to a program's base name to make its file name ("" or ".exe").
extern const char executable_suffix[];
// True where the process-creation call joins the arguments into one command
// line that the child splits again, so each argument must be quoted first.
extern const bool spawn_joins_arguments;

// --- Environment -----------------------------------------------------------

// The current environment, "name=value" strings ended by a null pointer.
char** environment_entries();
// Sets a variable to a non-empty value; 0, or -1 when it could not be stored.
int set_variable(const char* name, const char* value);
// Removes the variable of exactly this name, if present.
void remove_variable(const char* name);

// --- Files and folders -----------------------------------------------------

// True when the path names an existing folder (links followed).
bool is_directory(const char* path);
// True when the path names an existing regular file (links followed).
bool is_regular_file(const char* path);
// The size of an existing file, or false.
bool file_size(const char* path, uint64_t* size);
bool may_write(const char* path);
bool may_execute(const char* path);

// Creates one folder with access for its owner only: 0, or -1 with errno
// (EEXIST when something of that name exists already).
int make_folder(const char* path);

// Checks a temp folder the cache root is made in: nobody but this user and
// root may rename its entries, so the cache root cannot be swapped for
// something else. Owned by the effective user or root, and writable by
// group or others only with the sticky bit. `fd` is the folder, opened.
bool is_safe_temp_folder(int fd, char* why, size_t why_size);

// --- Folders held open -----------------------------------------------------
// Work relative to a folder that was opened and checked once cannot be
// redirected by renaming a folder on its path afterwards.

// Opens a folder, following links; -1 with errno on failure.
int open_folder(const char* path);
// Opens `name` in the open folder `dir` when it is a folder private to this
// user: a real folder (not a link), owned by the effective user, writable by
// nobody else. The descriptor, or -1 with the reason in `why`. A link is
// never followed. With `dir` -1, `name` is a path.
int open_private_folder_at(int dir, const char* name, char* why, size_t why_size);
int make_folder_at(int dir, const char* name);  // as make_folder()
// True when `name` in `dir` exists and belongs to another user (a link is
// not followed): someone else made it before this user could.
bool is_foreign_at(int dir, const char* name);
// The size of `name` in `dir`, not following a link; false when absent.
bool file_size_at(int dir, const char* name, uint64_t* size);
// Creates a fresh file `name` in `dir` for writing; a file of that name left
// behind by an earlier run is removed first, so nothing of it survives.
int create_fresh_file_at(int dir, const char* name, unsigned mode);
// Opens an existing file in `dir` for reading or for update; a link is
// never followed.
int open_for_reading_at(int dir, const char* name);
int open_for_update_at(int dir, const char* name);
int rename_at(int dir, const char* from, const char* to);
int remove_file_at(int dir, const char* name);
int set_mode_of(int fd, unsigned mode);
// True when the open folder `fd` is private to this user, as
// open_private_folder_at() requires; the reason in `why` otherwise.
bool is_private_folder(int fd, char* why, size_t why_size);
// A copy of `fd` that a started program inherits; -1 with errno.
int inheritable_copy(int fd);
// Closes `fd` in every program started from now on.
void keep_from_children(int fd);
// A path that reaches the open folder `fd` itself, whatever is renamed on
// the way to it meanwhile ("/proc/self/fd/N"); false where the system has
// none.
bool path_through_folder(int fd, char* buffer, size_t size);
// Checks an open file before it is run: a regular file owned by the
// effective user, writable by nobody else, of `size` bytes. On failure
// writes the reason into `why`.
bool is_trusted_file(int fd, uint64_t size, char* why, size_t why_size);

int open_for_reading(const char* path);        // -1 with errno on failure
int open_for_update(const char* path);         // read and write, existing file
int64_t read_bytes(int fd, void* buffer, size_t size);
int64_t write_bytes(int fd, const void* buffer, size_t size);
int64_t seek_to(int fd, int64_t offset);       // from the start; -1 on failure
int close_file(int fd);
int remove_file(const char* path);
int remove_folder(const char* path);

// Lists a folder without following links: entries "." and ".." included,
// `is_folder` true only for a real folder, never for a link to one.
struct FolderListing;
FolderListing* open_listing(const char* folder);
bool next_entry(FolderListing* listing, const char** name, bool* is_folder);
void close_listing(FolderListing* listing);

// --- Process ---------------------------------------------------------------

unsigned long process_id();
// The descriptor of standard error.
extern const int standard_error;
// Ends the process with `status` at once: no exit handler runs, no buffer
// is flushed.
[[noreturn]] void end_process_now(int status);
// The login name of the real user from the user database, or null.
const char* login_name();
// The full path of the running executable, or false when the system cannot
// tell (or it does not fit).
bool own_executable_path(char* buffer, size_t size);
// The home folder of the real user from the user database, or null.
const char* home_folder();
// Folders tried for the temp base after the variables, before ".".
const char* const* fallback_temp_folders();
// Starts the program at `path` with `argv` and the current environment and
// waits for it. True with its exit code in `exit_code` (128 + N when signal N
// ended it; on Windows all 32 bits, so any value, -1 included, is a code);
// false with errno when it could not be started or waited for.
bool spawn_and_wait(const char* path, char* const* argv, int* exit_code);
// spawn_and_wait() for the program in the open file `fd`, so what runs is
// the file that was checked, whatever its path names by then.
bool spawn_file_and_wait(int fd, char* const* argv, int* exit_code);

#endif  // PROTOCOL_PLATFORM_H_

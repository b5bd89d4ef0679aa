// POSIX implementation of the launcher's platform layer.
#include "protocol/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char path_separator = '/';
const char path_list_separator = ':';
const char executable_suffix[] = "";
// posix_spawn hands the argument vector to the child unchanged.
const bool spawn_joins_arguments = false;

char** environment_entries() { return environ; }

int set_variable(const char* name, const char* value) {
  return setenv(name, value, 1);
}

void remove_variable(const char* name) { unsetenv(name); }

namespace {

// stat() with one trailing separator dropped (except on the root "/"), so
// "dir/" and "dir" are the same folder.
int stat_path(const char* path, struct stat* st) {
  size_t n = strlen(path);
  if (n > 1 && path[n - 1] == '/') {
    char* copy = strndup(path, n - 1);
    if (!copy) return -1;
    int rc = stat(copy, st);
    free(copy);
    return rc;
  }
  return stat(path, st);
}

}  // namespace

bool is_directory(const char* path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const char* path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool file_size(const char* path, uint64_t* size) {
  struct stat st;
  if (stat_path(path, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool may_write(const char* path) { return access(path, W_OK) == 0; }
bool may_execute(const char* path) { return access(path, X_OK) == 0; }

int make_folder(const char* path) { return mkdir(path, 0700); }

namespace {

// The ownership and mode rule of a private folder, for what stat() gave.
bool is_private(const struct stat& st, char* why, size_t why_size) {
  if (S_ISLNK(st.st_mode)) {
    snprintf(why, why_size, "is a symbolic link");
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    snprintf(why, why_size, "is not a directory");
    return false;
  }
  if (st.st_uid != geteuid()) {
    snprintf(why, why_size, "is owned by user %u, not by user %u",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    snprintf(why, why_size, "is writable by group or others (mode %03o)",
             static_cast<unsigned>(st.st_mode & 07777));
    return false;
  }
  return true;
}

int at(int dir) { return dir < 0 ? AT_FDCWD : dir; }

}  // namespace

bool is_safe_temp_folder(int fd, char* why, size_t why_size) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    return false;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    snprintf(why, why_size,
             "is owned by user %u, not by user %u or root, who could replace "
             "the cache folder in it",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
    snprintf(why, why_size,
             "is writable by group or others without the sticky bit (mode %03o), "
             "so they could replace the cache folder in it",
             static_cast<unsigned>(st.st_mode & 07777));
    return false;
  }
  return true;
}

int open_folder(const char* path) {
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_private_folder_at(int dir, const char* name, char* why, size_t why_size) {
  int fd = openat(at(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // Tell a link or a file from a folder that cannot be opened.
    int error = errno;
    if (fstatat(at(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !is_private(st, why, why_size)) {
      return -1;
    }
    snprintf(why, why_size, "cannot be opened: %s", strerror(error));
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    close(fd);
    return -1;
  }
  if (!is_private(st, why, why_size)) {
    close(fd);
    return -1;
  }
  return fd;
}

int make_folder_at(int dir, const char* name) { return mkdirat(at(dir), name, 0700); }

bool is_foreign_at(int dir, const char* name) {
  struct stat st;
  return fstatat(at(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != geteuid();
}

bool file_size_at(int dir, const char* name, uint64_t* size) {
  struct stat st;
  if (fstatat(at(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

int create_fresh_file_at(int dir, const char* name, unsigned mode) {
  // A stale file of this name (a crashed run with the same process id) is
  // removed rather than opened, so none of its bytes can end up in the new
  // file and its permission bits do not matter.
  if (unlinkat(at(dir), name, 0) != 0 && errno != ENOENT) return -1;
  return openat(at(dir), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode);
}

int open_for_reading_at(int dir, const char* name) {
  return openat(at(dir), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int open_for_update_at(int dir, const char* name) {
  return openat(at(dir), name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

int rename_at(int dir, const char* from, const char* to) {
  return renameat(at(dir), from, at(dir), to);
}

int remove_file_at(int dir, const char* name) { return unlinkat(at(dir), name, 0); }

int set_mode_of(int fd, unsigned mode) { return fchmod(fd, mode); }

bool is_private_folder(int fd, char* why, size_t why_size) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    return false;
  }
  return is_private(st, why, why_size);
}

int inheritable_copy(int fd) { return fcntl(fd, F_DUPFD, 3); }

void keep_from_children(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool path_through_folder(int fd, char* buffer, size_t size) {
  struct stat st;
  if (fd < 0 || stat("/proc/self/fd", &st) != 0) return false;
  int n = snprintf(buffer, size, "/proc/self/fd/%d", fd);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool is_trusted_file(int fd, uint64_t size, char* why, size_t why_size) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    snprintf(why, why_size, "cannot be examined: %s", strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    snprintf(why, why_size, "is not a regular file");
  } else if (st.st_uid != geteuid()) {
    snprintf(why, why_size, "is owned by user %u, not by user %u",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    snprintf(why, why_size, "is writable by group or others (mode %03o)",
             static_cast<unsigned>(st.st_mode & 07777));
  } else if (static_cast<uint64_t>(st.st_size) != size) {
    snprintf(why, why_size, "has %llu bytes, not %llu",
             static_cast<unsigned long long>(st.st_size),
             static_cast<unsigned long long>(size));
  } else {
    return true;
  }
  return false;
}

int open_for_reading(const char* path) {
  return open(path, O_RDONLY | O_CLOEXEC);
}

int open_for_update(const char* path) { return open(path, O_RDWR | O_CLOEXEC); }

int64_t read_bytes(int fd, void* buffer, size_t size) {
  // A regular file may return fewer bytes than asked when interrupted.
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t write_bytes(int fd, const void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t seek_to(int fd, int64_t offset) { return lseek(fd, offset, SEEK_SET); }
int close_file(int fd) { return close(fd); }
int remove_file(const char* path) { return unlink(path); }
int remove_folder(const char* path) { return rmdir(path); }

struct FolderListing {
  DIR* dir;
};

FolderListing* open_listing(const char* folder) {
  // O_NOFOLLOW: a folder that has been replaced by a link is not listed, so
  // the walk can never leave the tree it was given.
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return nullptr;
  }
  FolderListing* listing = static_cast<FolderListing*>(malloc(sizeof *listing));
  if (!listing) {
    closedir(dir);
    return nullptr;
  }
  listing->dir = dir;
  return listing;
}

bool next_entry(FolderListing* listing, const char** name, bool* is_folder) {
  struct dirent* entry = readdir(listing->dir);
  if (!entry) return false;
  *name = entry->d_name;
  if (entry->d_type != DT_UNKNOWN) {
    *is_folder = entry->d_type == DT_DIR;
  } else {
    struct stat st;
    *is_folder = fstatat(dirfd(listing->dir), entry->d_name, &st,
                         AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(st.st_mode);
  }
  return true;
}

void close_listing(FolderListing* listing) {
  closedir(listing->dir);
  free(listing);
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

const int standard_error = STDERR_FILENO;

void end_process_now(int status) { _exit(status); }

namespace {

// A field of the real user's entry in the user database, copied into
// `buffer`, or null. The files are read directly: getpwuid() in a
// statically linked launcher would load the system's name-service modules,
// which need the shared C library and can crash it.
const char* user_entry_field(char* (*field)(const struct passwd*), char* buffer,
                             size_t size) {
  FILE* database = fopen("/etc/passwd", "re");
  if (!database) return nullptr;
  const uid_t uid = getuid();
  bool found = false;
  while (const struct passwd* entry = fgetpwent(database)) {
    const char* value = entry->pw_uid == uid ? field(entry) : nullptr;
    if (value && *value && strlen(value) < size) {
      strcpy(buffer, value);
      found = true;
      break;
    }
  }
  fclose(database);
  return found ? buffer : nullptr;
}

}  // namespace

const char* login_name() {
  static char name[256];
  return user_entry_field([](const struct passwd* e) { return e->pw_name; }, name,
                          sizeof name);
}

const char* home_folder() {
  static char home[PATH_MAX];
  return user_entry_field([](const struct passwd* e) { return e->pw_dir; }, home,
                          sizeof home);
}

bool own_executable_path(char* buffer, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
  buffer[n] = '\0';
  return true;
}

const char* const* fallback_temp_folders() {
  static const char* const folders[] = {"/tmp", nullptr};
  return folders;
}

namespace {

bool wait_for_exit(pid_t pid, int* exit_code) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // waitpid without WUNTRACED reports only an exit or a signal.
  *exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return true;
}

}  // namespace

bool spawn_and_wait(const char* path, char* const* argv, int* exit_code) {
  pid_t pid;
  // posix_spawn returns its error instead of setting errno.
  if (int error = posix_spawn(&pid, path, nullptr, nullptr, argv, environ); error != 0) {
    errno = error;
    return false;
  }
  return wait_for_exit(pid, exit_code);
}

bool spawn_file_and_wait(int fd, char* const* argv, int* exit_code) {
  // vfork: the child borrows the launcher's memory until it has started the
  // runtime, so no page tables are copied (what posix_spawn does too). It
  // only calls fexecve, which needs no allocation, and reports a failed start
  // in `start_error`, which the launcher sees once it resumes.
  volatile int start_error = 0;
  pid_t pid = vfork();
  if (pid < 0) return false;
  if (pid == 0) {
    fexecve(fd, argv, environ);
    start_error = errno;
    _exit(127);
  }
  if (!wait_for_exit(pid, exit_code)) return false;
  if (start_error) {
    errno = start_error;
    return false;
  }
  return true;
}

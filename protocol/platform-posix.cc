// POSIX implementation of the launcher's platform layer.
#include "protocol/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

bool is_private_folder(const char* path, char* why, size_t why_size) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    snprintf(why, why_size, "cannot be examined (errno=%i)", errno);
    return false;
  }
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

int open_for_reading(const char* path) {
  return open(path, O_RDONLY | O_CLOEXEC);
}

int open_for_update(const char* path) { return open(path, O_RDWR | O_CLOEXEC); }

int create_fresh_file(const char* path, unsigned mode) {
  // A stale file of this name (a crashed run with the same process id) is
  // removed rather than opened, so none of its bytes can end up in the new
  // file and its permission bits do not matter.
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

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
int set_mode(const char* path, unsigned mode) { return chmod(path, mode); }
int rename_file(const char* from, const char* to) { return rename(from, to); }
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

int spawn_and_wait(const char* path, char* const* argv) {
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return -1;
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

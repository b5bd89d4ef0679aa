#include "launcher/embedded_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "launcher/image_seal.h"
#include "protocol/env.h"
#include "protocol/platform.h"

namespace {

// Removes a temporary file that is of no use, keeping the errno that tells
// why the extraction failed.
UnpackResult fail_and_remove(int dir_fd, const char* temp) {
  int saved = errno;
  remove_file_at(dir_fd, temp);
  errno = saved;
  return UNPACK_FAILED;
}

}  // namespace

namespace {

// True when the open file `fd` holds the entry's contents: its size, and
// its CRC-32 by the entry's rule.
bool holds_entry(int fd, const EmbeddedFile* entry) {
  static unsigned char block[embedded_chunk_size];
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = 0;
  for (int64_t n; (n = read_bytes(fd, block, sizeof block)) > 0; at += n) {
    if (at + n > entry->size) return false;
    crc = add_to_image_crc(crc, block, static_cast<uint64_t>(n), at, no_range, entry->setting_offset);
  }
  return at == entry->size && crc == entry->crc32;
}

}  // namespace

static_assert(no_clean_setting == no_range && sealed_setting_size == clean_setting_size);

bool is_intact(const EmbeddedFile* entry) {
  const uint64_t setting = entry->setting_offset;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = 0;  // offset of the chunk in the file
  for (const FileChunk* chunk = entry->chunks; chunk->length; ++chunk) {
    crc = add_to_image_crc(crc, chunk->bytes, chunk->length, at, no_range, setting);
    at += chunk->length;
  }
  return at == entry->size && crc == entry->crc32 &&
         (setting == no_clean_setting || setting + clean_setting_size <= at);
}

UnpackResult unpack_file_at(const EmbeddedFile* entry, const char* name,
                            int dir_fd, const char* dir, char** path) {
  size_t path_size = strlen(dir) + strlen(name) + 2;
  *path = static_cast<char*>(malloc(path_size));
  if (!*path) return UNPACK_FAILED;
  snprintf(*path, path_size, "%s/%s", dir, name);

  // A file already there is used only when it is this user's, writable by
  // nobody else, and holds the entry's contents by its CRC-32: a file of
  // the right size may have been replaced, or unpacked there from
  // elsewhere. Anything else is written again.
  int existing = open_for_reading_at(dir_fd, name);
  if (existing >= 0) {
    char why[128];
    const bool reusable = is_trusted_file(existing, entry->size, why, sizeof why) &&
                          holds_entry(existing, entry);
    close_file(existing);
    if (reusable) return UNPACK_REUSED;
  }
  if (!is_intact(entry)) return UNPACK_DAMAGED;

  size_t temp_size = strlen(name) + 22;
  char* temp = static_cast<char*>(malloc(temp_size));
  if (!temp) return UNPACK_FAILED;
  snprintf(temp, temp_size, "%s.%lu", name, process_id());

  int fd = create_fresh_file_at(dir_fd, temp, 0755);
  if (fd < 0) {
    free(temp);
    return UNPACK_FAILED;
  }
  for (const FileChunk* chunk = entry->chunks; chunk->length; ++chunk) {
    if (write_bytes(fd, chunk->bytes, chunk->length) != chunk->length) {
      close_file(fd);
      UnpackResult result = fail_and_remove(dir_fd, temp);
      free(temp);
      return result;
    }
  }
  set_mode_of(fd, 0750);
  if (close_file(fd) != 0) {
    UnpackResult result = fail_and_remove(dir_fd, temp);
    free(temp);
    return result;
  }
  // Where rename replaces an existing file, a file of the wrong size is
  // mended here; where it does not, the file in place stays and the copy goes.
  if (rename_at(dir_fd, temp, name) != 0) remove_file_at(dir_fd, temp);
  free(temp);
  return UNPACK_WRITTEN;
}

UnpackResult unpack_file(const EmbeddedFile* entry, const char* name,
                         const char* dir, char** path) {
  int dir_fd = open_folder(dir);
  if (dir_fd < 0) {
    int error = errno;
    size_t path_size = strlen(dir) + strlen(name) + 2;
    *path = static_cast<char*>(malloc(path_size));
    if (*path) snprintf(*path, path_size, "%s/%s", dir, name);
    errno = error;
    return UNPACK_FAILED;
  }
  UnpackResult result = unpack_file_at(entry, name, dir_fd, dir, path);
  int error = errno;
  close_file(dir_fd);
  errno = error;
  return result;
}

#include "launcher/embedded_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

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

bool is_intact(const EmbeddedFile* entry) {
  static const unsigned char blanks[clean_setting_size] = {
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static_assert(clean_setting_size == 15);
  const uint64_t setting = entry->setting_offset;
  const uint64_t setting_end = setting + clean_setting_size;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = 0;  // offset of the chunk in the file
  for (const FileChunk* chunk = entry->chunks; chunk->length; ++chunk) {
    const uint64_t end = at + chunk->length;
    if (setting == no_clean_setting || end <= setting || at >= setting_end) {
      crc = crc32(crc, chunk->bytes, chunk->length);
    } else {
      // The part of the setting inside this chunk counts as blanks.
      const uint64_t from = setting > at ? setting : at;
      const uint64_t to = setting_end < end ? setting_end : end;
      crc = crc32(crc, chunk->bytes, static_cast<uInt>(from - at));
      crc = crc32(crc, blanks, static_cast<uInt>(to - from));
      crc = crc32(crc, chunk->bytes + (to - at), static_cast<uInt>(end - to));
    }
    at = end;
  }
  return at == entry->size && crc == entry->crc32 &&
         (setting == no_clean_setting || setting_end <= at);
}

UnpackResult unpack_file_at(const EmbeddedFile* entry, const char* name,
                            int dir_fd, const char* dir, char** path) {
  size_t path_size = strlen(dir) + strlen(name) + 2;
  *path = static_cast<char*>(malloc(path_size));
  if (!*path) return UNPACK_FAILED;
  snprintf(*path, path_size, "%s/%s", dir, name);

  // Only the size is compared: a later start costs one stat per file. The
  // contents are checked once, when they are written.
  uint64_t size;
  if (file_size_at(dir_fd, name, &size) && size == entry->size) return UNPACK_REUSED;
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

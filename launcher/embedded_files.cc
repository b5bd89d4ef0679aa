#include "launcher/embedded_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "protocol/platform.h"

namespace {

// Removes a temporary file that is of no use, keeping the errno that tells
// why the extraction failed.
UnpackResult fail_and_remove(const char* temp) {
  int saved = errno;
  remove_file(temp);
  errno = saved;
  return UNPACK_FAILED;
}

}  // namespace

UnpackResult unpack_file(const EmbeddedFile* entry, const char* name,
                         const char* dir, char** path) {
  size_t path_size = strlen(dir) + strlen(name) + 2;
  *path = static_cast<char*>(malloc(path_size));
  if (!*path) return UNPACK_FAILED;
  snprintf(*path, path_size, "%s/%s", dir, name);

  // Only the size is compared: a later start costs one stat per file.
  uint64_t size;
  if (file_size(*path, &size) && size == entry->size) return UNPACK_REUSED;

  size_t temp_size = path_size + 21;
  char* temp = static_cast<char*>(malloc(temp_size));
  if (!temp) return UNPACK_FAILED;
  snprintf(temp, temp_size, "%s.%lu", *path, process_id());

  int fd = create_fresh_file(temp, 0755);
  if (fd < 0) return UNPACK_FAILED;
  for (const FileChunk* chunk = entry->chunks; chunk->length; ++chunk) {
    if (write_bytes(fd, chunk->bytes, chunk->length) != chunk->length) {
      close_file(fd);
      return fail_and_remove(temp);
    }
  }
  if (close_file(fd) != 0) return fail_and_remove(temp);
  set_mode(temp, 0750);
  // Where rename replaces an existing file, a file of the wrong size is
  // mended here; where it does not, the file in place stays and the copy goes.
  if (rename_file(temp, *path) != 0) remove_file(temp);
  free(temp);
  return UNPACK_WRITTEN;
}

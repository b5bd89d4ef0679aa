// The launcher's read of the cache-id record, kept apart from the rest of
// the archive code: it is plain C, so a launcher that links it stays free of
// the C++ library's exception machinery.
#include <string.h>
#include <unistd.h>

#include "runtime/trailing_archive.h"

bool read_cache_id_record(int fd, char id[cache_id_field_size]) {
  char tail[6];
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < static_cast<off_t>(cache_id_record_size + 12)) return false;
  if (lseek(fd, size - 18, SEEK_SET) < 0 ||
      read(fd, tail, sizeof tail) != static_cast<ssize_t>(sizeof tail) ||
      memcmp(tail, "\0CACHE", 6) != 0) {
    return false;
  }
  // The 41st byte is the NUL just compared, so the id is terminated.
  if (lseek(fd, size - 58, SEEK_SET) < 0 ||
      read(fd, id, cache_id_field_size) !=
          static_cast<ssize_t>(cache_id_field_size)) {
    return false;
  }
  id[cache_id_field_size - 1] = '\0';
  return true;
}

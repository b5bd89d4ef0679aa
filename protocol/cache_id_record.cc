/*
 * Reads the cache id stored at a fixed distance before the end of a file, but only after finding a
 * NUL byte and the tag where the record should end.
 */
#include "protocol/cache_id_record.h"

#include <string.h>
#include <unistd.h>

bool read_cache_id_record(int fd, char id[cache_id_field_size]) {
  // The id's terminating NUL byte and "CACHE".
  char check[1 + cache_id_tag.size()];
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < static_cast<off_t>(cache_id_record_from_end)) return false;
  if (lseek(fd, size - static_cast<off_t>(cache_id_end_from_end), SEEK_SET) < 0 ||
      read(fd, check, sizeof check) != static_cast<ssize_t>(sizeof check) ||
      check[0] != '\0' ||
      memcmp(check + 1, cache_id_tag.data(), cache_id_tag.size()) != 0) {
    return false;
  }
  if (lseek(fd, size - static_cast<off_t>(cache_id_record_from_end), SEEK_SET) < 0 ||
      read(fd, id, cache_id_field_size) !=
          static_cast<ssize_t>(cache_id_field_size)) {
    return false;
  }
  // The read fills the whole field, so the last byte is set to NUL in case the id fills it.
  id[cache_id_field_size - 1] = '\0';
  return true;
}
